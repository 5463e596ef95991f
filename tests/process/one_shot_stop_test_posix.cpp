// One-shot commands stopped by a signal: each ends with a status that says it did not
// finish, and its message, instead of dying of the signal. A backup stopped during its
// copy, beside a running server, leaves no file and no lock, and the server's next backup
// runs. (Windows delivers its console events to a program that has a console, which the
// tests' child processes under Wine do not.)
#include "serving.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "maintenance/backup/backup_status.h"
#include "support/eventually.h"
#include "support/large_database.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(OneShotStop, ASignalDuringACommandLineBackupLeavesNoFileAndFreesTheLockForTheServer) {
    ServerSandbox sandbox;
    const fs::path backups = sandbox.data_dir() / "backups";
    plant_large_database(sandbox);
    // Backed up today already: the server's own daily backup does not hold the lock.
    record_backup_success(backups, {backups / "app-20250101-000000-manual.db", 1}, latest_schema_version());
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const SessionCookie admin = trade_launch_token(link);

    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo == SIGTERM ? "SIGTERM" : "SIGINT");
        auto backup = sandbox.start({"--backup"});
        ASSERT_TRUE(backup->wait_until_handles(signo));
        ASSERT_TRUE(eventually([&] {
            try {
                return json::parse(read_file(backups / ".backup.lock" / "holder.json")).contains("file");
            } catch (const std::exception&) {
                return false;
            }
        })) << backup->output(Stream::err);
        backup->send_signal(signo);
        const auto ended = backup->wait_exit();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, ExitStatus::with_code(1));
        EXPECT_THAT(backup->output(Stream::err), HasSubstr("备份已中断：程序正在停止"));
        EXPECT_EQ(entry_count(backups), 1u) << "only the status file is left";
    }

    // The copy of a gigabyte waits for the structure check's verdict too: a loaded machine
    // under the sanitizers needs far more than the usual patience.
    HttpTestClient c(link.port);
    c.answer_within(std::chrono::seconds(300));
    const auto made = c.send_as(admin, "POST", "/api/backup");
    ASSERT_EQ(made.status, 200) << made.body;
    const json listed = c.send_as(admin, "GET", "/api/restore/backups").json();
    ASSERT_EQ(listed["count"], 1) << listed.dump();
    EXPECT_EQ(listed["rows"][0]["file"], made.json()["file"]);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

// Each command is stopped in its first moment, while it waits for the database that the
// test holds locked: it does nothing and says so.
TEST(OneShotStop, EachOneShotCommandStoppedAtOnceDoesNothingAndEndsWithItsMessage) {
    ServerSandbox sandbox;
    const fs::path database = sandbox.data_dir() / "app.db";
    fs::create_directories(sandbox.data_dir());
    std::string password_before;
    {
        Db db(database, 1);
        migrate(db);
        password_before = sql_rows(db, "SELECT password_hash FROM app_user WHERE id = 1;").at(0);
    }
    sandbox.env["VANTRI_PASSWORD"] = "Stopped-Secret-7";
    const std::vector<std::vector<std::string>> commands = {
        {"--backup"}, {"--backup-daily"}, {"--set-password", "admin"}, {"--partner-preview"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        // In rollback mode a connection in an exclusive transaction keeps every other out.
        Connection holder = open_connection(database, OpenMode::read_write);
        exec_sql(holder.get(), "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;");
        auto run = sandbox.start(command);
        ASSERT_TRUE(run->wait_until_handles(SIGTERM)) << run->output(Stream::err);
        run->send_signal(SIGTERM);
        holder.reset();
        const auto ended = run->wait_exit();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, ExitStatus::with_code(1));
        EXPECT_EQ(run->output(Stream::err), "启动失败: 程序正在停止，命令未执行\n");
        EXPECT_THAT(run->output(Stream::out), testing::Not(HasSubstr("口令已更新")));
    }
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / "backups" / "backup-status.json"));
    Db db(database, 1);
    EXPECT_EQ(sql_rows(db, "SELECT password_hash FROM app_user WHERE id = 1;").at(0), password_before);
}
