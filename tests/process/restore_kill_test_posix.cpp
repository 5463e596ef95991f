// A staged restore of a large backup cut short at start-up: killed outright at several
// points (the process is frozen the moment a point shows in the files, then killed), held
// at a write that does not return, or asked to stop. Whatever the moment, app.db is a whole database, the old one or the
// restored one; the next start completes the restore and names the safety copy that
// holds the data from before the first attempt. A start that cannot remove the request
// it carried out leaves it to the next, which carries nothing out again. (SIGSTOP, which
// freezes the process at the point seen, and strace have no counterpart on Windows.)
#include "serving.h"
#include "startup_step_watch.h"

#include "core/db/connection.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/startup_restore_lines.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/restore/restore_request.h"
#include "platform/file_identity.h"
#include "support/build_paths.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/large_database.h"
#include "support/served_http.h"

#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Large enough that each step of the restore lasts a while; small enough to be made and
// copied often.
constexpr int kDatabaseMiB = 256;
// Long enough for any step of a restore of that file, however slow the machine.
constexpr std::chrono::minutes kRestoreLimit{10};

const char* const kBackupName = "app-20250101-000000-manual.db";

// The marker row the database file holds ("OLD" or "NEW") once it passed its integrity
// check; otherwise what is wrong with it.
std::string marker_of(const fs::path& file) {
    if (!fs::exists(file)) return "no file";
    try {
        const Connection conn = open_connection(file, OpenMode::read_only);
        std::vector<std::string> rows;
        for (Stmt st(conn.get(), "PRAGMA integrity_check;"); st.step();) rows.push_back(st.column_text(0));
        if (rows != std::vector<std::string>{"ok"}) return "damaged: " + (rows.empty() ? std::string() : rows[0]);
        rows.clear();
        for (Stmt st(conn.get(), "SELECT code FROM unit WHERE code IN ('OLD', 'NEW');"); st.step();) {
            rows.push_back(st.column_text(0));
        }
        return rows.size() == 1 ? rows[0] : "markers: " + std::to_string(rows.size());
    } catch (const std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
}

void add_marker(const fs::path& file, const std::string& code) {
    const Connection conn = open_connection(file, OpenMode::read_write);
    exec_sql(conn.get(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('" + code + "', '" + code +
                             "', '', '');");
}

// A sandbox with a staged restore, and what the tests look at in it.
class StagedRestore {
public:
    fs::path db_file() const { return sandbox.data_dir() / "app.db"; }
    fs::path copy_in() const { return sandbox.data_dir() / "app.db.restore-tmp"; }
    fs::path backups() const { return sandbox.data_dir() / "backups"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    // app.db marked OLD, a backup marked NEW staged for the next start, and a backup of
    // today on record (the server's daily backup stays out of the way).
    void stage() {
        fs::create_directories(backups());
        fs::copy_file(large_database_of(kDatabaseMiB), db_file());
        add_marker(db_file(), "OLD");
        fs::copy_file(large_database_of(kDatabaseMiB), backups() / kBackupName);
        add_marker(backups() / kBackupName, "NEW");
        record_backup_success(backups(), {backups() / "app-20250101-000001-manual.db", 1}, latest_schema_version());
        old_file = platform::file_identity(db_file());
        std::string error;
        ASSERT_TRUE(write_restore_request(
            sandbox.data_dir(), {kBackupName, (backups() / kBackupName).string(), "admin", "网页向导", now_text(), std::nullopt, ""}, error))
            << error;
    }

    // A file in the backups directory that the restore made (the safety copy, under
    // whatever name it is being written).
    bool safety_copy_begun() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(backups(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("pre-restore-") || name.starts_with(".pre-restore")) return true;
        }
        return false;
    }

    // The backup is being copied in: a copy of it beside app.db, or app.db no longer the
    // old file.
    bool copy_in_begun() const {
        const platform::FileIdentity now = platform::file_identity(db_file());
        return fs::exists(copy_in()) || now.file_number != old_file.file_number || now.size != old_file.size;
    }

    // The backup is whole at app.db, which is no longer the old file.
    bool backup_in_place() const {
        const platform::FileIdentity now = platform::file_identity(db_file());
        return !fs::exists(copy_in()) && now.file_number != 0 && now.file_number != old_file.file_number &&
               now.size >= fs::file_size(backups() / kBackupName);
    }

    std::optional<RestoreRequest> staged() const { return read_restore_request(sandbox.data_dir()); }

    // Starts the server on the staged restore and freezes it as soon as `reached` holds.
    std::unique_ptr<ServerProcess> start_and_freeze_when(const std::function<bool()>& reached) {
        auto server = sandbox.start();
        EXPECT_TRUE(eventually(reached, kRestoreLimit)) << server->output(Stream::out) << server->output(Stream::err);
        server->send_signal(SIGSTOP);
        return server;
    }

    // The next start completes the restore: the result names a safety copy holding the
    // data from before (the one recorded in the request, when one was).
    void expect_the_next_start_completes_the_restore(const std::optional<std::string>& recorded) {
        auto server = sandbox.start();
        AccessLink link;
        ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
        const json result = HttpTestClient(link.port).send_as(trade_launch_token(link), "GET", "/api/restore/result").json();
        ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
        ASSERT_TRUE(result["result"].is_object()) << result.dump();
        EXPECT_EQ(result["result"]["ok"], true) << result.dump();
        const std::string safety = result["result"]["safety_backup"];
        if (recorded) {
            EXPECT_EQ(safety, *recorded);
        }
        EXPECT_EQ(marker_of(backups() / safety), "OLD");
        EXPECT_EQ(marker_of(db_file()), "NEW");
        EXPECT_FALSE(fs::exists(copy_in()));
        EXPECT_FALSE(fs::exists(restore_request_path(sandbox.data_dir())));
    }

    ServerSandbox sandbox;
    platform::FileIdentity old_file;
};

}  // namespace

TEST(StagedRestoreCutShort, AKillAtAnyPointLeavesAWholeDatabaseAndTheNextStartNamesTheSafetyCopyFromBefore) {
    struct Point {
        const char* name;
        std::function<bool(const StagedRestore&)> reached;
    };
    const Point points[] = {
        {"during the safety copy", [](const StagedRestore& t) { return t.safety_copy_begun(); }},
        {"during the copy-in", [](const StagedRestore& t) { return t.copy_in_begun(); }},
        {"right after the rename", [](const StagedRestore& t) { return t.backup_in_place(); }},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        StagedRestore t;
        ASSERT_NO_FATAL_FAILURE(t.stage());
        auto killed = t.start_and_freeze_when([&] { return point.reached(t); });
        const std::optional<RestoreRequest> request = t.staged();
        killed->send_signal(SIGKILL);
        const auto ended = killed->wait_exit();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->signal, SIGKILL);

        EXPECT_THAT(marker_of(t.db_file()), testing::AnyOf("OLD", "NEW"));
        ASSERT_TRUE(request.has_value()) << "the request stays staged until the restore is done";
        if (request->safety_backup) {
            EXPECT_EQ(marker_of(t.backups() / *request->safety_backup), "OLD");
        }
        ASSERT_NO_FATAL_FAILURE(t.expect_the_next_start_completes_the_restore(request->safety_backup)) << t.log();
    }
}

TEST(StagedRestoreCutShort, AStopDuringTheRestoreEndsTheProcessWithTheRestoreFinishedOrCancelled) {
    StagedRestore t;
    ASSERT_NO_FATAL_FAILURE(t.stage());
    ServerSandbox& sandbox = t.sandbox;
    auto server = sandbox.start();
    ASSERT_TRUE(eventually([&] { return t.copy_in_begun(); }, kRestoreLimit)) << server->output(Stream::err);
    ASSERT_TRUE(server->wait_until_handles(SIGTERM)) << "the stop is handled while the restore runs";
    server->send_signal(SIGTERM);
    const auto ended = server->wait_exit(kRestoreLimit);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, ExitStatus::with_code(0)) << server->output(Stream::err);
    EXPECT_THAT(server->output(Stream::out), testing::Not(testing::HasSubstr("访问地址: ")));
    EXPECT_FALSE(fs::exists(t.copy_in()));
    const std::string marker = marker_of(t.db_file());
    EXPECT_THAT(marker, testing::AnyOf("OLD", "NEW"));
    // Cancelled, it stays staged and the database untouched; finished, its result is there.
    EXPECT_EQ(fs::exists(restore_request_path(sandbox.data_dir())), marker == "OLD");
    EXPECT_EQ(read_restore_result(sandbox.data_dir()).has_value(), marker == "NEW");
    const std::optional<RestoreRequest> request = t.staged();
    ASSERT_NO_FATAL_FAILURE(t.expect_the_next_start_completes_the_restore(request ? request->safety_backup : std::nullopt))
        << t.log();
}

namespace {

// The process of `pid` has ended (or is a zombie, which holds no file or lock).
bool process_ended(pid_t pid) {
    const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    const std::size_t state = stat.rfind(')');
    return stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
}

}  // namespace

// Killed the instant after it removed the request (strace holds the server there by
// delaying the return of that unlink): the result of the restore is on the disk by then,
// and the next start shows it.
TEST(StagedRestoreCutShort, AKillRightAfterTheRequestIsRemovedLeavesItsResultToShow) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    StagedRestore t;
    ASSERT_NO_FATAL_FAILURE(t.stage());
    const fs::path request = restore_request_path(t.sandbox.data_dir());
    ServerProcess traced({{"-f", "-qq", "-o", "/dev/null", "-P", request.string(), "-e",
                           "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:delay_exit=600s", server_bin(),
                           "--data", t.sandbox.data_dir().string()},
                          t.sandbox.env,
                          t.sandbox.root(),
                          "/usr/bin/strace"});
    ASSERT_TRUE(eventually([&] { return !fs::exists(request); }, kRestoreLimit)) << traced.output(Stream::err);
    const std::string children =
        read_file(fs::path("/proc") / std::to_string(traced.pid()) / "task" / std::to_string(traced.pid()) / "children");
    ASSERT_FALSE(children.empty()) << "the server under strace";
    const pid_t server = static_cast<pid_t>(std::stol(children));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    traced.send_signal(SIGKILL);  // strace, which waits out its delay otherwise
    ASSERT_TRUE(traced.wait_exit().has_value());
    ASSERT_TRUE(eventually([&] { return process_ended(server); }));

    EXPECT_EQ(marker_of(t.db_file()), "NEW");
    ASSERT_NO_FATAL_FAILURE(t.expect_the_next_start_completes_the_restore(std::nullopt)) << t.log();
    std::vector<std::string> safety_copies;
    for (const auto& entry : fs::directory_iterator(t.backups())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("pre-restore-") && name.ends_with(".db")) safety_copies.push_back(name);
    }
    EXPECT_EQ(safety_copies.size(), 1u) << "restored once: " << testing::PrintToString(safety_copies);
}

namespace {

// The file calls of the start that carries out a staged restore, each of which the kill
// test cuts the start short at.
const char* const kFileCalls = "openat,rename,renameat2,unlink,unlinkat,fsync,fdatasync,ftruncate,pwrite64,write";

const char* const kConfirmationId = "confirm-1";

// The server strace runs (its only child), once it is there.
pid_t traced_server(const ServerProcess& strace) {
    const std::string children =
        read_file(fs::path("/proc") / std::to_string(strace.pid()) / "task" / std::to_string(strace.pid()) / "children");
    return children.empty() ? 0 : static_cast<pid_t>(std::stol(children));
}

// A data folder where the wizard's confirmation (the page's id confirm-1) of a backup
// holding the unit A is staged, and the database it replaces holds the unit D, written
// after the backup under the id unit-d.
class ConfirmedRestore {
public:
    void stage() {
        seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
        const auto made = sandbox.run({"--backup"});
        ASSERT_EQ(made.status, ExitStatus::with_code(0)) << made.err;
        backup = fs::path(printed_path(made.out, "备份完成: ")).filename().string();
        auto server = sandbox.start();
        AccessLink link;
        ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
        const SessionCookie admin = trade_launch_token(link);
        HttpTestClient c(link.port);
        ASSERT_EQ(c.send_as(admin, "POST", "/api/units", R"({"code":"D","name":"D"})", {{"X-Request-Id", "unit-d"}}).status,
                  200);
        const json checked = c.send_as(admin, "POST", "/api/restore/precheck", json{{"file", backup}}.dump()).json();
        confirmation =
            json{{"file", backup}, {"confirm", true}, {"digest", checked["digest"]}, {"request_id", kConfirmationId}}.dump();
        ASSERT_EQ(c.send_as(admin, "POST", "/api/restore/apply", confirmation, {{"X-Request-Id", kConfirmationId}}).status,
                  200);
        ASSERT_TRUE(server->wait_exit().has_value());
        ASSERT_TRUE(fs::exists(restore_request_path(sandbox.data_dir())));
    }

    // The folder copied into `into`, its request (when one is staged) naming the copy's backup.
    void copy_to(const ServerSandbox& into) const {
        fs::copy(sandbox.data_dir(), into.data_dir(), fs::copy_options::recursive);
        if (!fs::exists(restore_request_path(into.data_dir()))) return;
        std::optional<RestoreRequest> request = read_restore_request(into.data_dir());
        ASSERT_TRUE(request.has_value());
        request->source = (into.data_dir() / "backups" / backup).string();
        std::string error;
        ASSERT_TRUE(write_restore_request(into.data_dir(), *request, error)) << error;
    }

    ServerSandbox sandbox;
    std::string backup;
    std::string confirmation;
};

// How a start under strace went: killed (it ended without serving), or served (then
// stopped); neither when it did not end within the limit.
enum class TracedStart { kKilled, kServed, kOverran };

// The start on `dir` under strace with `strace_args`, run until it ends (killed) or serves
// (then stopped), for at most kRestoreLimit.
TracedStart start_under_strace(const ServerSandbox& sandbox, std::vector<std::string> strace_args) {
    for (const std::string& arg : {std::string("--"), server_bin(), std::string("--data"), sandbox.data_dir().string()}) {
        strace_args.push_back(arg);
    }
    ServerProcess traced({strace_args, sandbox.env, sandbox.root(), "/usr/bin/strace"});
    bool served = false;
    const bool ended = eventually(
        [&] {
            if (traced.wait_exit(std::chrono::milliseconds(50))) return true;
            if (!served && traced.output(Stream::out).find("/#t=") != std::string::npos) {
                served = true;
                if (const pid_t server = traced_server(traced)) ::kill(server, SIGTERM);
            }
            return false;
        },
        kRestoreLimit);
    EXPECT_TRUE(ended) << traced.output(Stream::out) << traced.output(Stream::err);
    if (ended) return served ? TracedStart::kServed : TracedStart::kKilled;
    // The server outlives strace's end and holds its output: it goes first.
    if (const pid_t server = traced_server(traced)) ::kill(server, SIGKILL);
    return TracedStart::kOverran;
}

// The file calls of the server's main thread during a start of `staged`, from its first
// call on a file named `first_mark` (the staged request: the start that carries out the
// restore) to its last change of the restore ledger (the carry of the replaced journal
// settled), each as its call and which of the thread's calls of that name it is; of a run
// of one call back to back, its first and its last.
std::vector<std::pair<std::string, int>> file_calls_of_the_start(const ConfirmedRestore& staged,
                                                                 const std::string& first_mark) {
    ServerSandbox recorded;
    staged.copy_to(recorded);
    const fs::path trace = recorded.root() / "trace.txt";
    EXPECT_EQ(start_under_strace(recorded, {"-f", "-qq", "-s", "256", "-o", trace.string(), "-e",
                                            std::string("trace=") + kFileCalls}),
              TracedStart::kServed);
    std::ifstream in(trace);
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> seen;
    std::string main_pid;
    std::size_t first = std::string::npos;
    std::size_t last = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string pid, call;
        words >> pid >> call;
        if (main_pid.empty()) main_pid = pid;
        const auto paren = call.find('(');
        if (pid != main_pid || call.starts_with("<") || paren == std::string::npos) continue;
        const std::string name = call.substr(0, paren);
        calls.emplace_back(name, ++seen[name]);
        if (first == std::string::npos && line.find(first_mark) != std::string::npos) first = calls.size() - 1;
        if (line.find(".restore-ledger.json") != std::string::npos) last = calls.size() - 1;
    }
    EXPECT_NE(first, std::string::npos) << read_file(trace);
    if (first == std::string::npos || last < first) return {};
    // Within a run of one call back to back (the pages of one transaction or one copy, the
    // lines of one log entry) a kill leaves what a kill at its first or its last call does:
    // those two stand for the run.
    std::vector<std::pair<std::string, int>> points;
    for (std::size_t i = first; i <= last; ++i) {
        const bool inside = i > first && i < last && calls[i - 1].first == calls[i].first && calls[i + 1].first == calls[i].first;
        if (!inside) points.push_back(calls[i]);
    }
    return points;
}

// How a start of a copy of `staged` killed at the `nth` call `name` of its main thread went;
// whatever it was, the next start finishes what it did not, and the confirmation sent again
// after 清除记录 and new work is answered as carried out.
TracedStart kill_and_check_the_next_start(const ConfirmedRestore& staged, const std::string& name, int nth) {
    SCOPED_TRACE(name + " #" + std::to_string(nth));
    ServerSandbox t;
    staged.copy_to(t);
    const TracedStart cut = start_under_strace(t, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                                   "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(nth)});
    if (cut == TracedStart::kOverran) return cut;
    auto server = t.start();
    AccessLink link;
    expect_access_link(*server, link);
    if (link.port == 0) return TracedStart::kOverran;
    const SessionCookie admin = trade_launch_token(link);
    HttpTestClient c(link.port);
    EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/result/clear").status, 200);
    EXPECT_EQ(c.send_as(admin, "POST", "/api/units", R"({"code":"C","name":"C"})").status, 200);
    const HttpReply again =
        c.send_as(admin, "POST", "/api/restore/apply", staged.confirmation, {{"X-Request-Id", kConfirmationId}});
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json().value("state", ""), "done") << again.body;
    EXPECT_EQ(again.json().value("backup", ""), staged.backup) << again.body;
    expect_clean_stop(*server);

    EXPECT_FALSE(fs::exists(restore_request_path(t.data_dir()))) << "nothing staged again";
    const Connection conn = open_connection(t.data_dir() / "app.db", OpenMode::read_only);
    std::vector<std::string> rows;
    for (Stmt st(conn.get(), R"(SELECT code FROM unit WHERE code IN ('A', 'C', 'D') ORDER BY code;)"); st.step();) {
        rows.push_back(st.column_text(0));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"A", "C"})) << "restored once, the work since kept";
    Stmt carried(conn.get(), R"(SELECT undone_backup FROM request_journal WHERE request_id = 'unit-d';)");
    EXPECT_TRUE(carried.step() && carried.column_text(0) == staged.backup) << "the replaced journal carried";
    return cut;
}

// Kills a start of a copy of `staged` at each of its file calls from the first on a file
// named `first_mark` (file_calls_of_the_start), and checks the start after each. The walk
// has no limit of its own in time: each point has its limits (kRestoreLimit for the start
// that is cut, the process limits for the next), and the first point that overruns one
// ends the walk, so a run that stalls ends within about one point's limit however many
// points it has, and one that progresses, however slowly, goes on to the last point.
void kill_at_every_file_call(const ConfirmedRestore& staged, const std::string& first_mark) {
    const auto calls = file_calls_of_the_start(staged, first_mark);
    ASSERT_GT(calls.size(), 10u);
    testing::Test::RecordProperty("kill_points", static_cast<int>(calls.size()));
    // The points are independent: a few at a time.
    constexpr std::size_t kAtOnce = 3;
    std::atomic<std::size_t> next{0};
    std::atomic<int> killed{0};
    std::atomic<bool> overran{false};
    std::atomic<std::size_t> walked{0};
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < kAtOnce; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < calls.size() && !overran; i = next++) {
                const TracedStart cut = kill_and_check_the_next_start(staged, calls[i].first, calls[i].second);
                if (cut == TracedStart::kKilled) ++killed;
                if (cut == TracedStart::kOverran) overran = true;
                ++walked;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    ASSERT_FALSE(overran) << "a point overran its limit; the walk ended after " << walked << " of " << calls.size()
                          << " points";
    EXPECT_GT(killed.load(), 0);
}

}  // namespace

// The start that carries out a staged restore, killed at each file call of its main
// thread in turn (strace sends the kill as the call begins). Whatever the point, the next
// start owes and does what the killed one did not finish, the carry of the replaced
// database's request journal included; after 清除记录 and new work, the confirmation sent
// again is answered as carried out, nothing is restored again and the work stays.
TEST(StagedRestoreCutShort, AKillAtEveryFileCallOfTheStartLeavesTheNextStartToFinishItAndTheConfirmationIsAnsweredOnce) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    ConfirmedRestore staged;
    ASSERT_NO_FATAL_FAILURE(staged.stage());
    kill_at_every_file_call(staged, ".restore-request.json");
}

// The start that makes a damaged restore ledger again (cut short after the wizard's restore
// and a restore by hand of the same backup, which replaced the journal holding the
// confirmation's id), killed at each file call of its main thread in turn: whatever the
// point, the next start still owes the journals of both replaced databases and answers the
// confirmation sent again after 清除记录 and new work as carried out, restoring nothing.
TEST(StagedRestoreCutShort, AKillAtEveryFileCallOfTheStartThatRebuildsADamagedLedgerLeavesTheNextStartItsDebts) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    ConfirmedRestore staged;
    ASSERT_NO_FATAL_FAILURE(staged.stage());
    ServerSandbox& s = staged.sandbox;
    {
        auto restoring = s.start();
        AccessLink link;
        ASSERT_NO_FATAL_FAILURE(expect_access_link(*restoring, link));
        ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*restoring));
    }
    const auto by_hand = s.run({"--restore", (s.data_dir() / "backups" / staged.backup).string()});
    ASSERT_EQ(by_hand.status, ExitStatus::with_code(0)) << by_hand.err;
    const fs::path ledger = s.data_dir() / ".restore-ledger.json";
    const std::string whole = read_file(ledger);
    ASSERT_THAT(whole, testing::HasSubstr("pre-restore-"));
    write_file(ledger, whole.substr(0, whole.size() / 2));
    kill_at_every_file_call(staged, ".restore-ledger.json");
}

// The copy of the backup held at its first write (strace delays every write to it, as a
// disk that does not answer would): the start says every second that the restore does not
// move, so that the window offers to stop it; killed then, it leaves the old database whole
// and the restore staged, and the next start carries it out.
TEST(StagedRestoreCutShort, ACopyWhoseWritesNeverReturnIsToldAsNotMovingAndAKillLeavesTheRestoreStaged) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    StagedRestore t;
    ASSERT_NO_FATAL_FAILURE(t.stage());
    ServerProcess traced({{"-f", "-qq", "-o", "/dev/null", "-P", t.copy_in().string(), "-e", "trace=pwrite64,write", "-e",
                           "inject=pwrite64,write:delay_enter=600s", server_bin(), "--data", t.sandbox.data_dir().string()},
                          t.sandbox.env,
                          t.sandbox.root(),
                          "/usr/bin/strace"});
    const std::vector<TimedLine> lines = read_lines_until(traced, kStartupStepStalledLine);
    std::string out;
    for (const TimedLine& line : lines) out += line.text + "\n";
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().text.starts_with(kStartupStepStalledLine)) << out;
    EXPECT_THAT(out, testing::HasSubstr(std::string(kRestoreBeginLine) + kBackupName + "\n")) << out;
    EXPECT_THAT(out, testing::Not(testing::HasSubstr(std::string(kStartupStepLine)))) << out;

    const pid_t server = traced_server(traced);
    ASSERT_NE(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    traced.send_signal(SIGKILL);
    ASSERT_TRUE(traced.wait_exit().has_value());
    ASSERT_TRUE(eventually([&] { return process_ended(server); }));
    EXPECT_EQ(marker_of(t.db_file()), "OLD");
    const std::optional<RestoreRequest> request = t.staged();
    ASSERT_TRUE(request.has_value());
    ASSERT_NO_FATAL_FAILURE(t.expect_the_next_start_completes_the_restore(request->safety_backup)) << t.log();
}

// A stop while the backup is copied in onto a slow disk (a preloaded library makes each
// write into the copy wait, as a slow USB stick or share does): the copy is abandoned
// between two of its steps and the server ends, long before the copy could have reached
// its end or the safety copy. app.db stays the old database, the copy goes, the request
// stays staged, the log says why, and the next start carries the restore out.
TEST(StagedRestoreCutShort, AStopDuringASlowCopyOfTheBackupAbandonsItAndLeavesTheRestoreStaged) {
    StagedRestore t;
    ASSERT_NO_FATAL_FAILURE(t.stage());
    ServerSandbox& s = t.sandbox;
    s.env["LD_PRELOAD"] = slow_writes_library();
    s.env["VANTRI_SLOW_WRITES_SUFFIX"] = ".restore-tmp";
    // Preloaded ahead of the sanitizer runtime of a test build.
    std::string& asan = s.env["ASAN_OPTIONS"];
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    auto server = s.start();
    const std::vector<TimedLine> lines = read_lines_until(*server, kRestoreProgressLine);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(lines.back().text.starts_with(kRestoreProgressLine)) << server->output(Stream::err);
    ASSERT_TRUE(server->wait_until_handles(SIGTERM));
    server->send_signal(SIGTERM);
    const auto ended = server->wait_exit(kRestoreLimit);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, ExitStatus::with_code(0)) << server->output(Stream::err);

    const std::string out = server->output(Stream::out);
    EXPECT_THAT(out, testing::HasSubstr(std::string(kRestoreLeftLine) + "恢复已中断")) << out;
    EXPECT_THAT(out, testing::Not(testing::HasSubstr(std::string(kRestoreProgressLine) + "100%"))) << out;
    EXPECT_THAT(out, testing::Not(testing::HasSubstr(std::string(kStepRestoreSafetyCopy)))) << out;
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("访问地址: ")));
    EXPECT_FALSE(t.safety_copy_begun());
    EXPECT_FALSE(fs::exists(t.copy_in()));
    EXPECT_EQ(marker_of(t.db_file()), "OLD");
    const std::optional<RestoreRequest> request = t.staged();
    ASSERT_TRUE(request.has_value()) << "the request stays staged";
    EXPECT_THAT(t.log(), testing::HasSubstr("恢复已中断：程序正在停止，数据库未改动"));

    s.env.erase("LD_PRELOAD");
    ASSERT_NO_FATAL_FAILURE(t.expect_the_next_start_completes_the_restore(request->safety_backup)) << t.log();
}

// The start that carries out the wizard's restore cannot remove the request (strace makes
// each removal of that file fail, as another program holding it does on Windows): it says
// so, and serves. After 清除记录 and new work the next start finds the confirmation
// carried out in the restore ledger, carries nothing out again, says so and removes the
// request; the work stays.
TEST(StagedRestoreCutShort, ARequestTheRestoringStartCouldNotRemoveIsNotCarriedOutAgain) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    ConfirmedRestore staged;
    ASSERT_NO_FATAL_FAILURE(staged.stage());
    ServerSandbox& s = staged.sandbox;
    const fs::path request = restore_request_path(s.data_dir());
    {
        ServerProcess traced({{"-f", "-qq", "-o", "/dev/null", "-P", request.string(), "-e", "trace=unlink,unlinkat", "-e",
                               "inject=unlink,unlinkat:error=EACCES", "--", server_bin(), "--data", s.data_dir().string()},
                              s.env,
                              s.root(),
                              "/usr/bin/strace"});
        const std::optional<AccessLink> served = wait_for_access_link(traced);
        ASSERT_TRUE(served.has_value()) << traced.output(Stream::out) << traced.output(Stream::err);
        const AccessLink link = *served;
        EXPECT_THAT(traced.output(Stream::out), testing::HasSubstr("已按网页向导恢复: " + staged.backup));
        EXPECT_TRUE(fs::exists(request)) << "left behind";
        EXPECT_THAT(read_file(s.data_dir() / "logs" / "app.log"), testing::HasSubstr("无法删除已执行的恢复请求"));
        const SessionCookie admin = trade_launch_token(link);
        HttpTestClient c(link.port);
        EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/result/clear").status, 200);
        EXPECT_EQ(c.send_as(admin, "POST", "/api/units", R"({"code":"C","name":"C"})").status, 200);
        const json looked_up = c.send_as(admin, "GET", std::string("/api/restore/result?request_id=") + kConfirmationId).json();
        EXPECT_EQ(looked_up["confirmation"]["ok"], true) << looked_up.dump();
        EXPECT_FALSE(looked_up.contains("pending")) << "a request left behind is not one to carry out: " << looked_up.dump();
        const pid_t server = traced_server(traced);
        ASSERT_NE(server, 0);
        ASSERT_EQ(::kill(server, SIGTERM), 0);
        ASSERT_TRUE(traced.wait_exit(kRestoreLimit).has_value());
    }

    auto next = s.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*next, link));
    EXPECT_THAT(next->output(Stream::out), testing::HasSubstr("网页向导恢复未执行: 该恢复请求已于"));
    EXPECT_THAT(next->output(Stream::out), testing::Not(testing::HasSubstr("已按网页向导恢复")));
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*next));
    EXPECT_FALSE(fs::exists(request));
    const Connection conn = open_connection(s.data_dir() / "app.db", OpenMode::read_only);
    std::vector<std::string> rows;
    for (Stmt st(conn.get(), R"(SELECT code FROM unit WHERE code IN ('A', 'C', 'D') ORDER BY code;)"); st.step();) {
        rows.push_back(st.column_text(0));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"A", "C"})) << "restored once, the work since kept";
}
