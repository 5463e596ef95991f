// Backups of a large file cut short: a server stopped during its daily backup, by a signal
// or by a route that stops it during a manual backup or an import's, and a command-line
// backup killed outright. The stop interrupts the copy, whose file goes, and records
// nothing, so the next start backs up; the request whose backup it was answers
// "BACKUP_INTERRUPTED"; the lock of a process that no longer runs is taken over by the
// next backup, with the file it was writing.
#include "serving.h"

#include "backup_watch.h"
#include "export/xlsx_writer.h"
#include "core/db/migrate.h"
#include "maintenance/backup/unfinished_backups.h"
#include "support/eventually.h"
#include "support/large_database.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <future>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

class BackupStop : public ::testing::Test {
protected:
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    ServerSandbox sandbox;
    BackupWatch backups{sandbox.data_dir() / "backups"};
};

constexpr std::string_view kInterrupted = "503 BACKUP_INTERRUPTED 备份已中断：程序正在停止";

// A standalone server on the large database, signed in as the administrator, with today's
// daily backup recorded so that only the backup a test asks for runs.
class RouteStopDuringBackup : public ServedProcessTest {
protected:
    void SetUp() override {
        plant_large_database(sandbox);
        backups.record_daily_backup_today();
        ASSERT_NO_FATAL_FAILURE(serve());
    }

    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    // POST `path` on a thread of its own, returned once the backup it makes is being
    // written (a file whose name holds `writing`).
    std::future<HttpReply> backup_under_way(const std::string& path, const std::string& body, std::string_view writing) {
        auto reply = std::async(std::launch::async, [this, path, body] {
            return HttpTestClient(link.port).answer_within(kBackupLimit).send_as(session, "POST", path, body);
        });
        EXPECT_TRUE(eventually([&] { return backups.has_file_with(writing); }, kBackupLimit)) << log();
        return reply;
    }

    // The process has ended, and the backup that the stop cut short left no file (of the
    // backup directory only `kept` and the status file are left) and recorded nothing.
    void expect_ended_leaving_nothing(std::vector<std::string> kept = {}) {
        const auto ended = server->wait_exit(kEndLimit);
        ASSERT_TRUE(ended.has_value()) << "the process still runs";
        EXPECT_EQ(*ended, ExitStatus::with_code(0)) << server->output(Stream::err);
        server.reset();
        kept.push_back("backup-status.json");
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(backups.files(), kept) << "a copy, its journal or the lock is left";
        const BackupStatus status = read_backup_status(backups.dir());
        EXPECT_EQ(status.last_success_file, BackupWatch::kRecordedDaily);
        EXPECT_EQ(status.last_failure_at, "") << "a stop is no failure of the backup";
    }

    // Far beyond the moment the interrupted backup lets the process end, and short of the
    // time the backup would take to the end on a loaded machine.
    static constexpr std::chrono::seconds kEndLimit{30};

    BackupWatch backups{sandbox.data_dir() / "backups"};
};

}  // namespace

TEST_F(BackupStop, AStopDuringTheDailyBackupEndsItLeavesNoFileAndTheNextStartBacksUp) {
    plant_large_database(sandbox);
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    // The daily backup is written under a temporary name, "<final name>.<pid>-<n>.partial".
    ASSERT_TRUE(eventually(
        [&] {
            const std::string file = backups.file_being_written();
            return file.find("-daily.db.") != std::string::npos && file.ends_with(".partial");
        },
        kBackupLimit))
        << log();

    server->send_signal(SIGTERM);
    const auto stopped = server->wait_exit(kBackupLimit);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(*stopped, ExitStatus::with_code(0)) << server->output(Stream::err);
    EXPECT_THAT(backups.files_ending("-daily.db"), testing::IsEmpty());
    EXPECT_THAT(backups.files_ending(".partial"), testing::IsEmpty());
    EXPECT_THAT(backups.files_ending("-journal"), testing::IsEmpty());
    EXPECT_FALSE(fs::exists(backups.lock()));
    const BackupStatus status = read_backup_status(backups.dir());
    EXPECT_EQ(status.last_success_at, "");
    EXPECT_EQ(status.last_failure_at, "") << "a stop is no failure of the backup";
    EXPECT_THAT(log(), HasSubstr("备份已中断（daily）：程序正在停止"));

    server = sandbox.start();
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    EXPECT_TRUE(eventually([&] { return backups.backed_up_today(); }, kBackupLimit)) << log();
    EXPECT_EQ(backups.files_ending("-daily.db").size(), 1u);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

TEST_F(BackupStop, TheLockOfAKilledBackupIsTakenOverByTheNextOneWithTheFileItWasWriting) {
    plant_large_database(sandbox);
    auto killed = sandbox.start({"--backup"});
    std::string partial;
    // Killed once its file is there: it names the file just before it makes it.
    ASSERT_TRUE(eventually(
        [&] { return !(partial = backups.file_being_written()).empty() && fs::exists(backups.dir() / partial); },
        kBackupLimit))
        << killed->output(Stream::err);
    killed->send_signal(SIGKILL);
    const auto ended = killed->wait_exit();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->signal, SIGKILL);
    ASSERT_TRUE(fs::exists(backups.lock()));

    auto next = sandbox.start({"--backup"});
    const auto backed_up = next->wait_exit(kBackupLimit);
    ASSERT_TRUE(backed_up.has_value());
    EXPECT_EQ(*backed_up, ExitStatus::with_code(0)) << next->output(Stream::err);
    const fs::path made = printed_path(next->output(Stream::out), "备份完成: ");
    ASSERT_FALSE(made.empty()) << next->output(Stream::out);
    EXPECT_TRUE(backup_file_whole(made));
    EXPECT_EQ(read_backup_status(backups.dir()).last_success_file, made.filename().string());
    EXPECT_FALSE(fs::exists(backups.dir() / partial)) << "the killed backup's file is left";
    EXPECT_THAT(backups.files_ending(".partial"), testing::IsEmpty());
    EXPECT_THAT(backups.files_ending("-journal"), testing::IsEmpty());
    EXPECT_EQ(backups.files_ending("-manual.db").size(), 1u);
    EXPECT_THAT(log(), HasSubstr("接管备份锁：持有它的进程 " + std::to_string(killed->pid()) + " 已不在运行"));
    EXPECT_FALSE(fs::exists(backups.lock()));
}

TEST_F(RouteStopDuringBackup, TheShutdownRouteEndsAManualBackupAndTheProcess) {
    auto backup = backup_under_way("/api/backup", "", "-manual");
    const HttpReply shutdown = call("POST", "/api/system/shutdown");
    EXPECT_EQ(shutdown.status, 200) << shutdown.body;
    EXPECT_EQ(backup.get().error(), kInterrupted);
    ASSERT_NO_FATAL_FAILURE(expect_ended_leaving_nothing());
    EXPECT_THAT(log(), HasSubstr("备份已中断（manual）：程序正在停止"));
}

TEST_F(RouteStopDuringBackup, ARestoreApplyEndsAManualBackupAndTheProcess) {
    const std::string candidate = "app-20200101-000000-daily.db";
    {
        Db db(backups.dir() / candidate, 1);
        migrate(db);
    }
    const std::string digest =
        call("POST", "/api/restore/precheck", nlohmann::json{{"file", candidate}}.dump()).json()["digest"];
    auto backup = backup_under_way("/api/backup", "", "-manual");
    const HttpReply applied = call("POST", "/api/restore/apply",
                                   nlohmann::json{{"file", candidate}, {"confirm", true}, {"digest", digest}}.dump());
    EXPECT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(backup.get().error(), kInterrupted);
    ASSERT_NO_FATAL_FAILURE(expect_ended_leaving_nothing({candidate}));
}

TEST_F(RouteStopDuringBackup, AnImportWhoseBackupAShutdownEndsAnswersTheInterruptionAndWritesNothing) {
    Sheet sheet("商品");
    sheet.add_header({"商品编码", "商品名称", "计量单位"});
    sheet.add_text_row({"P1", "商品一", "件"});
    auto import = backup_under_way("/api/items/import", build_xlsx_bytes(sheet), "-pre-import-item");
    const HttpReply shutdown = call("POST", "/api/system/shutdown");
    EXPECT_EQ(shutdown.status, 200) << shutdown.body;
    EXPECT_EQ(import.get().error(), kInterrupted);
    ASSERT_NO_FATAL_FAILURE(expect_ended_leaving_nothing());
    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM item WHERE code = 'P1';"), std::vector<std::string>{"0"});
}
