// Backups and restores through the real program: --backup, --backup-daily, --restore,
// the backup before a migration and the web wizard's restore across a restart.
#include "serving.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "core/db/migrate.h"
#include "maintenance/restore/restore_request.h"
#include "platform/file_lock.h"
#include "platform/local_time.h"
#include "support/eventually.h"
#include "support/file_mode.h"
#include "support/held_file.h"
#include "support/http_client.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <set>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string add_unit(const std::string& code) {
    return "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('" + code + "', '" + code + "', '', '');";
}

void add_to(const fs::path& file, const std::string& sql) {
    Db db(file, 1);
    sql_write(db, sql);
}

// A folder as a regular expression matching it literally, followed by a separator; on
// Windows the server prints its paths with backslashes.
std::string folder_pattern(const fs::path& dir) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(dir.string(), special, R"(\$&)") + R"([/\\])";
}

std::string local_text_at(std::time_t t, const char* format) {
    const std::tm local = vantri::platform::local_time(t);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

std::string stamp_at(std::time_t t) { return local_text_at(t, "%Y%m%d-%H%M%S"); }

class Backups : public ::testing::Test {
protected:
    fs::path db_file() const { return sandbox.data_dir() / "app.db"; }
    fs::path backups() const { return sandbox.data_dir() / "backups"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }
    // A backup F of a database holding A, made by --backup, after which B is added.
    fs::path backup_between_a_and_b() {
        seed_database(sandbox, add_unit("A"));
        const auto r = sandbox.run({"--backup"});
        EXPECT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
        add_to(db_file(), add_unit("B"));
        return printed_path(r.out, "备份完成: ");
    }

    ServerSandbox sandbox;
};

}  // namespace

TEST_F(Backups, BackupPrintsAVerifiedPrivateFileAndRecordsIt) {
    seed_database(sandbox, "");
    // Every name the next seconds could give is taken: the backup takes the counter.
    const std::time_t now = std::time(nullptr);
    fs::create_directories(backups());
    for (int s = 0; s < 20; ++s) write_file(backups() / ("app-" + stamp_at(now + s) + "-manual.db"), "");

    const auto r = sandbox.run({"--backup"});
    ASSERT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
    const std::regex line("\n备份完成: " + folder_pattern(backups()) + R"(app-\d{8}-\d{6}-manual-1\.db \((\d+) 字节\)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    const fs::path file = printed_path(r.out, "备份完成: ");
    EXPECT_EQ(std::to_string(fs::file_size(file)), m[1].str());
    EXPECT_TRUE(has_mode(file, 0600));
    {
        Db copy(file, 1);
        EXPECT_EQ(sql_rows(copy, "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
        EXPECT_EQ(copy.schema_version(), 53);
    }
    const json status = json::parse(read_file(backups() / "backup-status.json"));
    EXPECT_EQ(status["last_success"]["file"], file.filename().string());
    EXPECT_THAT(log(), HasSubstr("] 手动备份 " + file.string() + " 字节=" + m[1].str() + "\n"));
}

// Another process of the program holds the lock (its owner file's system lock) however
// young its directory: a manual backup refuses, a daily one skips; once that process has
// ended, the next backup takes the lock at once.
TEST_F(Backups, ALockHeldByAnotherBackupRefusesOrSkipsUntilItsHolderEnds) {
    seed_database(sandbox, "");
    const fs::path lock = backups() / ".backup.lock";
    fs::create_directories(lock);
    write_file(lock / "owner", "");
    auto holder = std::make_unique<platform::FileLock>();
    ASSERT_EQ(holder->try_lock(backups() / ".backup.lock.owner"), platform::FileLock::Result::acquired);
    const auto manual = sandbox.run({"--backup"});
    EXPECT_EQ(manual.status, ExitStatus::with_code(1));
    // The lock names no holder yet: the answers name the lock.
    EXPECT_THAT(manual.err, HasSubstr("启动失败: 另一个备份任务正在进行（备份锁 " + lock.string() + "），请稍后重试。\n"));
    const auto daily = sandbox.run({"--backup-daily"});
    EXPECT_EQ(daily.status, ExitStatus::with_code(0));
    EXPECT_THAT(daily.out, HasSubstr("\n跳过每日备份: 另一进程正在备份（备份锁 " + lock.string() + "）\n"));
    EXPECT_TRUE(fs::exists(lock / "owner"));

    holder.reset();  // as when its process ends
    const auto taken = sandbox.run({"--backup"});
    EXPECT_EQ(taken.status, ExitStatus::with_code(0)) << taken.err;
    EXPECT_THAT(taken.out, HasSubstr("\n备份完成: "));
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(Backups, DailyBackupPrunesOldDailiesAndRunsOnceADay) {
    seed_database(sandbox, "");
    fs::create_directories(backups());
    std::vector<std::string> planted;
    for (int day = 1; day <= 35; ++day) {
        const int month = day <= 31 ? 1 : 2;
        char name[64];
        std::snprintf(name, sizeof name, "app-2024%02d%02d-030000-daily.db", month, day <= 31 ? day : day - 31);
        write_file(backups() / name, "");
        planted.push_back(name);
    }
    const auto r = sandbox.run({"--backup-daily"});
    ASSERT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n每日备份完成: .*-daily\.db \(\d+ 字节\)，清理旧备份 6 份\n)"))) << r.out;
    for (int i = 0; i < 35; ++i) EXPECT_EQ(fs::exists(backups() / planted[i]), i >= 6) << planted[i];

    const auto again = sandbox.run({"--backup-daily"});
    EXPECT_EQ(again.status, ExitStatus::with_code(0));
    EXPECT_THAT(again.out, HasSubstr("\n跳过每日备份: 今天已备份\n"));
}

// SQL run on a file through a connection of its own, in the given journal mode.
void write_in_journal_mode(const fs::path& file, const std::string& mode) {
    const Connection conn = open_connection(file, OpenMode::read_write);
    exec_sql(conn.get(), "PRAGMA journal_mode=" + mode + ";");
    exec_sql(conn.get(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('T', 'tool', '', '');");
}

// What a writer killed in the middle of a transaction leaves: the database with some of
// the transaction's pages written and the hot journal that undoes them, as copied while
// the transaction was open (small cache: the pages spill into the file before the commit).
// `work` is where the writer works, outside the backups.
void copy_with_hot_journal(const fs::path& from, const fs::path& to, const fs::path& work) {
    fs::copy_file(from, work);
    {
        const Connection conn = open_connection(work, OpenMode::read_write);
        exec_sql(conn.get(), "PRAGMA journal_mode=DELETE;");
        exec_sql(conn.get(), "CREATE TABLE filler (x BLOB);");
        exec_sql(conn.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                             "INSERT INTO filler SELECT randomblob(2000) FROM n;");
    }
    const Connection conn = open_connection(work, OpenMode::read_write);
    exec_sql(conn.get(), "PRAGMA cache_size=2;");
    exec_sql(conn.get(), "BEGIN;");
    exec_sql(conn.get(), "UPDATE filler SET x = randomblob(2000);");
    fs::copy_file(work, to);
    fs::copy_file(work.string() + "-journal", to.string() + "-journal");
    exec_sql(conn.get(), "ROLLBACK;");
}

// Nothing under a backup's name goes at the start, whatever it holds and whoever still
// writes it: only temporary files of backups whose writer is gone are removed.
TEST_F(Backups, TheStartKeepsEveryFileUnderABackupNameAndRemovesOnlyTemporaryFilesOfDeadWriters) {
    seed_database(sandbox, add_unit("A"));
    const auto made = sandbox.run({"--backup"});
    ASSERT_EQ(made.status, ExitStatus::with_code(0)) << made.err;
    const fs::path good = printed_path(made.out, "备份完成: ");
    const std::string bytes = read_file(good);
    const fs::path dir = backups();
    const auto at = [&](const std::string& name) { return dir / name; };

    struct Case {
        const char* what;
        std::string name;
        bool precheck_ok;
    };
    const std::string today_daily = "app-" + stamp_at(std::time(nullptr)).substr(0, 8) + "-000001-daily.db";
    const std::vector<Case> cases = {
        {"written by a tool in PERSIST mode, its journal beside it", "app-20240101-000001-manual.db", true},
        {"written by a tool in TRUNCATE mode, its journal beside it", "app-20240101-000002-manual.db", true},
        {"4,096 zero bytes appended", "app-20240101-000003-daily.db", true},
        {"100 bytes appended", "app-20240101-000004-daily.db", true},
        {"still being copied in by another process", "app-20240101-000005-manual.db", false},
        {"a hot journal from a writer killed mid-transaction", "app-20240101-000006-pre-v41.db", false},
        {"an open transaction of another process", "app-20240101-000007-manual.db", true},
        {"no SQLite file, under today's daily name", today_daily, false},
    };
    fs::copy_file(good, at(cases[0].name));
    write_in_journal_mode(at(cases[0].name), "PERSIST");
    fs::copy_file(good, at(cases[1].name));
    write_in_journal_mode(at(cases[1].name), "TRUNCATE");
    write_file(at(cases[2].name), bytes + std::string(4096, '\0'));
    write_file(at(cases[3].name), bytes + std::string(100, '\x07'));
    std::ofstream copying(at(cases[4].name), std::ios::binary);
    copying.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2)).flush();
    copy_with_hot_journal(good, at(cases[5].name), sandbox.root() / "writer.db");
    fs::copy_file(good, at(cases[6].name));
    const Connection holding = open_connection(at(cases[6].name), OpenMode::read_write);
    exec_sql(holding.get(), "PRAGMA journal_mode=DELETE;");
    exec_sql(holding.get(), "BEGIN IMMEDIATE;");
    exec_sql(holding.get(), add_unit("H"));
    write_file(at(cases[7].name), std::string(116, '\x01'));
    std::map<fs::path, std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != "backup-status.json") kept[entry.path()] = read_file(entry.path());
    }
    for (const char* journal : {"app-20240101-000001-manual.db-journal", "app-20240101-000002-manual.db-journal",
                                "app-20240101-000006-pre-v41.db-journal", "app-20240101-000007-manual.db-journal"}) {
        EXPECT_TRUE(kept.contains(at(journal))) << journal;
    }
    // Temporary files of backups: one whose writer is gone, one whose writer still runs.
    const std::string dead = "app-20240101-000008-manual.db.4242-1.partial";
    const std::string live = "pre-restore-20240101-000009.db.4242-2.partial";
    write_file(at(dead), bytes.substr(0, bytes.size() / 2));
    write_file(at(dead + "-journal"), "its journal");
    write_file(at(live), bytes.substr(0, bytes.size() / 2));
    platform::FileLock writer;
    ASSERT_EQ(writer.try_lock(at(live)), platform::FileLock::Result::acquired);
    // The last success was yesterday: today's daily backup is due at the start.
    const std::string yesterday = local_text_at(std::time(nullptr) - 24 * 3600, "%Y-%m-%d %H:%M:%S");
    write_file(dir / "backup-status.json",
               json{{"last_failure", nullptr},
                    {"last_success", {{"at", yesterday}, {"bytes", bytes.size()}, {"file", good.filename().string()}}},
                    {"schema_version", 42},
                    {"updated_at", yesterday}}
                   .dump(2));

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const SessionCookie admin = trade_launch_token(link);
    HttpTestClient c(link.port);
    ASSERT_TRUE(eventually([&] { return c.get("/api/health").json()["backup"]["due"] == false; })) << log();

    for (const auto& [file, content] : kept) {
        EXPECT_TRUE(fs::exists(file)) << file.filename();
        EXPECT_TRUE(read_file(file) == content) << file.filename() << " changed";
    }
    EXPECT_FALSE(fs::exists(at(dead)));
    EXPECT_FALSE(fs::exists(at(dead + "-journal")));
    EXPECT_TRUE(fs::exists(at(live)));
    const std::regex removed_line("已删除未完成的备份文件：" + folder_pattern(dir) + R"(([^\n]+)\n)");
    std::set<std::string> removed;
    const std::string logged = log();
    for (std::sregex_iterator it(logged.begin(), logged.end(), removed_line), end; it != end; ++it) {
        removed.insert((*it)[1].str());
    }
    EXPECT_EQ(removed, (std::set<std::string>{dead, dead + "-journal"})) << logged;

    const json listed = c.send_as(admin, "GET", "/api/restore/backups").json();
    std::set<std::string> names;
    for (const json& row : listed["rows"]) names.insert(row["file"].get<std::string>());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(names.contains(k.name)) << listed.dump();
        if (k.precheck_ok) {
            EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/precheck", json{{"file", k.name}}.dump()).json()["ok"], true);
        }
    }
    EXPECT_TRUE(names.contains(good.filename().string()));
    EXPECT_FALSE(names.contains(live));
    // Today's daily backup was made beside the file that only bears its name.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& n) { return n.starts_with(today_daily.substr(0, 13)) && n.ends_with("-daily.db"); }),
              2) << listed.dump();
    EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/precheck", json{{"file", live}}.dump()).json()["error"]["code"],
              "BACKUP_NOT_FOUND");
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));

    // The copier and the tool go on undisturbed.
    copying.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    copying.close();
    EXPECT_TRUE(read_file(at(cases[4].name)) == bytes) << "the copy in progress was disturbed";
    exec_sql(holding.get(), "COMMIT;");
}

TEST_F(Backups, AnOlderDatabaseIsBackedUpBeforeItIsMigrated) {
    fs::create_directories(sandbox.data_dir());
    {
        Db db(db_file(), 1);
        migrate_up_to(db, 30);
    }
    auto server = sandbox.start();
    expect_serving(*server);
    ASSERT_TRUE(server->wait_for_output(Stream::out, "数据库结构版本: v53\n"));
    const std::string out = server->output(Stream::out);
    expect_clean_stop(*server);
    // The backup is named before the migration, whose step lines come between.
    EXPECT_TRUE(std::regex_search(out, std::regex("\n迁移前备份: " + folder_pattern(backups()) +
                                                  R"(app-\d{8}-\d{6}-pre-v30\.db\n(启动步骤[^\n]*\n)+数据库结构版本: v53\n)")))
        << out;
    const fs::path backup = printed_path(out, "迁移前备份: ");
    Db copy(backup, 1);
    EXPECT_EQ(copy.schema_version(), 30);
}

TEST_F(Backups, RestoreFromTheCommandLineKeepsASafetyCopyAndIsAudited) {
    const fs::path f = backup_between_a_and_b();
    const auto r = sandbox.run({"--restore", f.string()});
    ASSERT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n恢复完成: " + folder_pattern(db_file().parent_path()) +
                                                       R"(app\.db \(\d+ 字节\) schema=v53，恢复前备份: (.*[/\\](pre-restore-\d{8}-\d{6}\.db))\n)")))
        << r.out;
    EXPECT_EQ(units_in(db_file()), std::vector<std::string>{"A"});
    EXPECT_EQ(units_in(m[1].str()), (std::vector<std::string>{"A", "B"}));
    {
        Db db(db_file(), 1);
        EXPECT_EQ(sql_rows(db, "SELECT actor || '|' || detail FROM audit_log WHERE action = 'restore';"),
                  std::vector<std::string>{"cli|来源: 命令行；备份: " + f.filename().string() +
                                           "；schema: v53；恢复前安全备份: " + m[2].str()});
    }
    EXPECT_THAT(log(), HasSubstr("] 恢复数据库 " + db_file().string() + " 字节="));
}

TEST_F(Backups, RestoreRefusalsLeaveEveryRow) {
    const fs::path f = backup_between_a_and_b();
    write_file(sandbox.root() / "text.db", "plain text, no database");
    const fs::path newer = sandbox.root() / "newer.db";
    fs::copy_file(f, newer);
    add_to(newer, "PRAGMA user_version = 54;");
    const struct {
        fs::path backup;
        std::string message;
    } cases[] = {
        {sandbox.root() / "text.db", "启动失败: 备份文件无法读取："},
        {db_file(), "启动失败: 恢复源与目标数据库相同\n"},
        {newer, "启动失败: 备份的数据库结构版本为 v54，高于当前程序支持的 v53，请先把程序升级到对应版本再恢复。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backup.string());
        const auto r = sandbox.run({"--restore", c.backup.string()});
        EXPECT_EQ(r.status, ExitStatus::with_code(1));
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"}));
    }
    Db db(db_file(), 1);
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'restore' AND detail LIKE '%失败原因%';"),
              std::vector<std::string>{"3"});
}

TEST_F(Backups, RestoreBesideARunningServerIsRefused) {
    const fs::path f = backup_between_a_and_b();
    auto server = sandbox.start();
    expect_serving(*server);
    const auto r = sandbox.run({"--restore", f.string()});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.out, HasSubstr("恢复需要独占数据目录，请先停止服务再重试。\n"));
    expect_clean_stop(*server);
    EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Backups, AStagedRestoreWaitsWhileAServerHoldsTheDirectory) {
    const fs::path f = backup_between_a_and_b();
    auto server = sandbox.start();
    expect_serving(*server);
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(), {f.filename().string(), f.string(), "admin", "网页向导", "", std::nullopt, ""}, error));
    const auto r = sandbox.run({"--backup"});
    EXPECT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
    EXPECT_THAT(r.out, testing::Not(HasSubstr("网页向导")));
    EXPECT_TRUE(fs::exists(restore_request_path(sandbox.data_dir())));
    EXPECT_THAT(log(), HasSubstr("[WARN] [tid:"));
    EXPECT_THAT(log(), HasSubstr("] 待恢复请求已保留：数据目录正被其他实例使用\n"));
    expect_clean_stop(*server);
    EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"}));

    // With the directory free, the next one-shot command applies it.
    const auto applied = sandbox.run({"--backup"});
    EXPECT_EQ(applied.status, ExitStatus::with_code(0)) << applied.err;
    EXPECT_THAT(applied.out, HasSubstr("\n已按网页向导恢复: " + f.filename().string() + " schema=v53，恢复前备份: pre-restore-"));
    EXPECT_EQ(units_in(db_file()), std::vector<std::string>{"A"});
}

TEST_F(Backups, TheWizardStagesARestoreThatTheNextStartApplies) {
    const fs::path f = backup_between_a_and_b();
    auto server = sandbox.start();
    AccessLink link;
    expect_access_link(*server, link);
    const SessionCookie admin = trade_launch_token(link);
    HttpTestClient c(link.port);

    const json listed = c.send_as(admin, "GET", "/api/restore/backups").json();
    bool found = false;
    for (const json& row : listed["rows"]) {
        if (row["file"] == f.filename().string()) {
            found = true;
            EXPECT_EQ(row["schema_version"], 53);
        }
    }
    EXPECT_TRUE(found) << listed.dump();
    EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/precheck", R"({"file":"../app.db"})").error(),
              "400 INVALID_FILE_NAME 备份文件名不合法");
    EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/apply", json{{"file", f.filename().string()}}.dump()).error(),
              "400 RESTORE_CONFIRM_REQUIRED 恢复数据库需要二次确认");
    const json checked = c.send_as(admin, "POST", "/api/restore/precheck", json{{"file", f.filename().string()}}.dump()).json();
    const auto applied = c.send_as(admin, "POST", "/api/restore/apply",
                                   json{{"file", f.filename().string()}, {"confirm", true}, {"digest", checked["digest"]}}.dump());
    ASSERT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(applied.json()["state"], "restarting");
    const auto exited = server->wait_exit();
    ASSERT_TRUE(exited.has_value());
    EXPECT_EQ(*exited, ExitStatus::with_code(0));

    server = sandbox.start();
    expect_access_link(*server, link);
    EXPECT_THAT(server->output(Stream::out),
                HasSubstr("\n已按网页向导恢复: " + f.filename().string() + " schema=v53，恢复前备份: pre-restore-"));
    const SessionCookie again = trade_launch_token(link);
    HttpTestClient next(link.port);
    const json result = next.send_as(again, "GET", "/api/restore/result").json();
    EXPECT_EQ(result["result"]["ok"], true);
    EXPECT_EQ(result["result"]["file"], f.filename().string());
    EXPECT_EQ(next.send_as(again, "POST", "/api/restore/result/clear").status, 200);
    EXPECT_EQ(next.send_as(again, "GET", "/api/restore/result").json(), json({{"ok", true}, {"result", nullptr}}));
    expect_clean_stop(*server);
    EXPECT_EQ(units_in(db_file()), std::vector<std::string>{"A"});
}

TEST_F(Backups, AConfirmationSentAgainAfterItsRestoreAndLaterWorkRestoresNothing) {
    const fs::path f = backup_between_a_and_b();
    auto server = sandbox.start();
    AccessLink link;
    expect_access_link(*server, link);
    SessionCookie admin = trade_launch_token(link);
    const json checked = HttpTestClient(link.port)
                             .send_as(admin, "POST", "/api/restore/precheck", json{{"file", f.filename().string()}}.dump())
                             .json();
    const std::string confirm = json{{"file", f.filename().string()}, {"confirm", true}, {"digest", checked["digest"]}}.dump();
    // The answer of the confirmation is lost as the server stops; the next start restores.
    ASSERT_EQ(HttpTestClient(link.port).send_as(admin, "POST", "/api/restore/apply", confirm, {{"X-Request-Id", "confirm-1"}}).status,
              200);
    ASSERT_TRUE(server->wait_exit().has_value());
    server = sandbox.start();
    expect_access_link(*server, link);
    admin = trade_launch_token(link);
    HttpTestClient c(link.port);
    // 清除记录, then work is entered.
    ASSERT_EQ(c.send_as(admin, "POST", "/api/restore/result/clear").status, 200);
    ASSERT_EQ(c.send_as(admin, "POST", "/api/units", R"({"code":"C","name":"C"})").status, 200);

    const HttpReply again = c.send_as(admin, "POST", "/api/restore/apply", confirm, {{"X-Request-Id", "confirm-1"}});
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["repeated"], true);
    EXPECT_EQ(c.send_as(admin, "GET", "/api/requests/confirm-1").json()["state"], "done");
    expect_clean_stop(*server);
    server = sandbox.start();
    expect_access_link(*server, link);
    EXPECT_THAT(server->output(Stream::out), Not(HasSubstr("已按网页向导恢复")));
    expect_clean_stop(*server);
    EXPECT_EQ(units_in(db_file()), std::vector<std::string>{"A"});
    Db db(db_file(), 1);
    EXPECT_EQ(sql_rows(db, "SELECT code FROM unit WHERE code = 'C';"), std::vector<std::string>{"C"});
}

TEST_F(Backups, AStagedBackupThatIsGoneCancelsTheRestore) {
    const fs::path f = backup_between_a_and_b();
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(), {f.filename().string(), f.string(), "admin", "网页向导", "", std::nullopt, ""}, error));
    fs::remove(f);
    auto server = sandbox.start();
    // The stop is handled from before the staged restore on: the outcome line is waited for.
    EXPECT_TRUE(server->wait_for_output(
        Stream::out, "\n网页向导恢复失败: 待恢复的备份文件已不存在：" + f.filename().string() + "，恢复已取消\n"))
        << server->output(Stream::out);
    expect_serving(*server);
    expect_clean_stop(*server);
    EXPECT_FALSE(fs::exists(restore_request_path(sandbox.data_dir())));
    EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"}));
}

// A request file copied in from another data folder names that folder's backup: the start
// refuses it in words, sets it aside beside where it was and restores nothing, also when this
// folder keeps a backup of the same name. A source that reaches this folder's backups folder
// by another road (a link, a path not made normal) restores this folder's backup.
TEST_F(Backups, AStagedRequestRestoresOnlyABackupInThisFoldersBackupsFolder) {
    const fs::path f = backup_between_a_and_b();
    const std::string name = f.filename().string();
    const fs::path other = sandbox.root() / "other-data" / "backups";
    fs::create_directories(other);
    for (const std::string& copy : {name, std::string("app-20250101-000000-manual.db")}) {
        fs::copy_file(f, other / copy);
        add_to(other / copy, add_unit("P"));
    }
    // Windows makes a link only with a privilege the test may lack: that case is left out there.
    std::error_code unlinked;
    fs::create_directory_symlink(backups(), sandbox.root() / "backups-link", unlinked);
    const struct {
        const char* what;
        fs::path source;
        bool restores;
    } kCases[] = {
        {"another folder's backup of a name this folder lacks", other / "app-20250101-000000-manual.db", false},
        {"another folder's backup of a name this folder has", other / name, false},
        {"this folder's backup through a link", sandbox.root() / "backups-link" / name, true},
        {"this folder's backup by a path not made normal", backups() / ".." / "backups" / name, true},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (unlinked && c.source.parent_path() == sandbox.root() / "backups-link") continue;
        const fs::path file = c.source.filename();
        std::string error;
        const std::string id = "request-" + std::to_string(++n);
        ASSERT_TRUE(write_restore_request(sandbox.data_dir(),
                                          {file.string(), c.source.string(), "admin", "网页向导", "", std::nullopt, id}, error));
        auto server = sandbox.start();
        expect_serving(*server);
        expect_clean_stop(*server);
        const std::string out = server->output(Stream::out);
        EXPECT_FALSE(fs::exists(restore_request_path(sandbox.data_dir())));
        std::vector<fs::path> set_aside;
        for (const fs::directory_entry& e : fs::directory_iterator(sandbox.data_dir())) {
            if (e.path().filename().string().starts_with(".restore-request.json.damaged-")) set_aside.push_back(e.path());
        }
        if (c.restores) {
            EXPECT_THAT(out, HasSubstr("\n已按网页向导恢复: " + name)) << out;
            EXPECT_TRUE(set_aside.empty());
            EXPECT_EQ(units_in(db_file()), std::vector<std::string>{"A"});
            continue;
        }
        ASSERT_EQ(set_aside.size(), 1u) << out;
        EXPECT_THAT(out, HasSubstr("\n网页向导恢复失败: 恢复请求所指的备份不在本数据目录的备份目录（")) << out;
        EXPECT_THAT(out, HasSubstr("）中：" + c.source.string() + "，恢复未执行，数据库未改动（请求已改名为 " +
                                   set_aside[0].filename().string() +
                                   "）；它可能是从其他数据目录复制来的，请在恢复向导中重新选择备份\n"));
        EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"})) << "nothing restored";
        fs::remove(set_aside[0]);
    }
    Db db(db_file(), 1);
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM unit WHERE code = 'P';"), std::vector<std::string>{"0"})
        << "never the other folder's backup";
}

// A restore by hand while one is staged would be undone by the next start: it is refused,
// naming the staged one and how to cancel it, with the database and the request as they were.
TEST_F(Backups, ARestoreByHandIsRefusedWhileOneIsStaged) {
    const fs::path f = backup_between_a_and_b();
    const fs::path other = sandbox.root() / "other.db";
    fs::copy_file(db_file(), other);
    std::string error;
    ASSERT_TRUE(write_restore_request(
        sandbox.data_dir(),
        {f.filename().string(), f.string(), "admin", "网页向导", "2026-01-02 03:04:05", std::nullopt, "r1"}, error));
    const auto r = sandbox.run({"--restore", other.string()});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("恢复未执行，数据库未改动：网页向导已安排的恢复（备份 " + f.filename().string() +
                                 "，2026-01-02 03:04:05 安排）尚未执行，下次启动时将执行并覆盖本次恢复。请先启动程序完成该恢复，或删除 " +
                                 restore_request_path(sandbox.data_dir()).string() + " 取消它，再重试"))
        << r.err;
    EXPECT_TRUE(fs::exists(restore_request_path(sandbox.data_dir())));
    EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(fs::exists(backups() / ("pre-restore-" + stamp_at(std::time(nullptr)) + ".db")));
}

// The wizard's restore puts in place only the backup it checked: one whose content changed
// after the check is refused at the next start, which then serves the database as it was.
// Among the changes: rows another program committed into the backup's log, the file itself
// of the size and time that were checked.
TEST_F(Backups, AStagedBackupChangedSinceItWasCheckedIsNotRestored) {
    const fs::path f = backup_between_a_and_b();
#ifndef _WIN32
    const std::string original = read_file(f);
    const fs::file_time_type stamp = fs::last_write_time(f);
#endif
    const auto stage = [&] {
        // The wizard's precheck and apply, from a server that then exits.
        const auto staging = sandbox.start();
        AccessLink link;
        expect_access_link(*staging, link);
        HttpTestClient c(link.port);
        const SessionCookie admin = trade_launch_token(link);
        const json checked = c.send_as(admin, "POST", "/api/restore/precheck", json{{"file", f.filename().string()}}.dump()).json();
        const auto applied = c.send_as(admin, "POST", "/api/restore/apply",
                                       json{{"file", f.filename().string()}, {"confirm", true}, {"digest", checked["digest"]}}.dump());
        ASSERT_EQ(applied.status, 200) << applied.body;
        ASSERT_TRUE(staging->wait_exit().has_value());
    };
    const auto start_refuses = [&](const std::string& why) {
        auto server = sandbox.start();
        EXPECT_TRUE(server->wait_for_output(Stream::out, "\n网页向导恢复失败: 备份在检查后被改动（" + why))
            << server->output(Stream::out);
        expect_serving(*server);
        expect_clean_stop(*server);
        EXPECT_EQ(units_in(db_file()), (std::vector<std::string>{"A", "B"}));
    };
    ASSERT_NO_FATAL_FAILURE(stage());
    // Another program writes into the backup: it grows by many rows.
    {
        Db db(f, 1);
        std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO unit (code, name, created_at, updated_at) SELECT 'X' || i, 'X', '', '' FROM n;";
        sql_write(db, rows);
    }
    ASSERT_NO_FATAL_FAILURE(start_refuses("内容与检查时不同"));

#ifndef _WIN32
    // Another program opens the backup in WAL mode and commits 50 rows, which stay in its
    // log while it keeps the backup open; the file keeps its size and time. (The program is
    // Python's sqlite3 module, whose output Wine cannot hand to a Windows program.)
    write_file(f, original);
    fs::last_write_time(f, stamp);
    ASSERT_NO_FATAL_FAILURE(stage());
    LaunchOptions writer_options;
    writer_options.program = "/usr/bin/python3";
    writer_options.args = {"-c", R"py(
import os, sqlite3, sys, time
stat = os.stat(sys.argv[1])
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
for i in range(50):
    db.execute("INSERT INTO unit (code, name, created_at, updated_at) VALUES (?, 'W', '', '')", ("W%d" % i,))
os.utime(sys.argv[1], ns=(stat.st_atime_ns, stat.st_mtime_ns))
print("committed", os.stat(sys.argv[1]).st_size == stat.st_size, flush=True)
while True:
    time.sleep(3600)
)py", f.string()};
    writer_options.env = sandbox.env;
    ServerProcess writer(writer_options);
    ASSERT_TRUE(writer.wait_for_output(Stream::out, "committed True")) << writer.output(Stream::err);
    ASSERT_EQ(fs::last_write_time(f), stamp);
    ASSERT_NO_FATAL_FAILURE(start_refuses("内容与检查时不同"));
    writer.send_signal(SIGKILL);
    ASSERT_TRUE(writer.wait_exit().has_value());
#endif
}

// The outcome of a staged restore cannot be recorded because another program holds the
// earlier result file (on Windows open without sharing, here made immutable): the start
// ends naming the cause with advice that fits it, never the full disk's, and keeps the
// request for the next start.
TEST_F(Backups, AStagedRestoreWhoseResultCannotBeRecordedGivesAdviceForTheCause) {
    const fs::path f = backup_between_a_and_b();
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(), {f.filename().string(), f.string(), "admin", "网页向导", "", std::nullopt, "this"}, error));
    const fs::path result = restore_result_path(sandbox.data_dir());
    write_file(result, R"({"ran": true, "ok": true, "file": "earlier.db", "request_id": "earlier"})");
    HeldFile held(result);
    if (!held.held()) GTEST_SKIP() << "the result file cannot be held here";
    const auto start = sandbox.run();
    held.let_go();
    EXPECT_EQ(start.status, ExitStatus::with_code(1));
    EXPECT_THAT(start.err, HasSubstr("启动失败: 网页向导恢复的结果无法记录："));
#ifdef _WIN32
    EXPECT_THAT(start.err, HasSubstr("文件被另一个程序占用"));
    EXPECT_THAT(start.err, HasSubstr("；恢复请求已保留，请关闭占用该文件的程序后重新启动，届时再执行恢复"));
#else
    EXPECT_THAT(start.err, HasSubstr("；恢复请求已保留，请排除上述问题后重新启动，届时再执行恢复"));
#endif
    EXPECT_THAT(start.err, testing::Not(HasSubstr("磁盘空间")));
    EXPECT_TRUE(fs::exists(restore_request_path(sandbox.data_dir())));
}
