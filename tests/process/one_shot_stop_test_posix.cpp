// A command-line backup stopped by a signal during its copy, beside a running server:
// it ends at once with a status that says it did not finish, leaving no file and no
// lock, and the server's next backup runs. (Windows delivers its console events to a
// program that has a console, which the tests' child processes under Wine do not.)
#include "serving.h"

#include "core/db/migrate.h"
#include "maintenance/backup_status.h"
#include "support/eventually.h"
#include "support/large_database.h"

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
