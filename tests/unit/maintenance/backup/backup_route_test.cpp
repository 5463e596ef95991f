// POST /api/backup and the backup facts of the health answer.
#include "core/file_error_reason.h"
#include "maintenance/backup/backup_lock.h"
#include "platform/process_info.h"
#include "support/files.h"
#include "support/recording_file_sync.h"
#include "unit/maintenance/admin_server.h"

#include <gmock/gmock.h>

#include <regex>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

using BackupRoute = vantri::test::AdminServer;

// Health is asked before and after the request, so the change of "due" from true to false is tied
// to this backup. The name in the reply then links the file on disk and the health facts to the
// same run.
TEST_F(BackupRoute, AnAdministratorBacksUpAndHealthShowsIt) {
    EXPECT_EQ(client().get("/api/health").json()["backup"]["due"], true);
    const HttpReply reply = as_admin("POST", "/api/backup");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The match covers the whole body, so a further key such as "warning" or "status_recorded"
    // fails it. The keys stand in alphabetical order because nlohmann::json sorts them.
    EXPECT_TRUE(std::regex_match(reply.body, std::regex(R"(\{"at":"[^"]+","bytes":\d+,"file":"app-\d{8}-\d{6}-manual\.db","ok":true\})"))) << reply.body;
    const json body = reply.json();
    EXPECT_EQ(fs::file_size(backups() / body["file"].get<std::string>()), body["bytes"].get<std::uint64_t>());
    // Comparing the whole list also proves that the backup wrote exactly one audit row. A NULL in
    // one of the joined columns would make the whole text NULL, as || does in SQLite.
    EXPECT_EQ(sql_rows(db(), "SELECT actor || '|' || action || '|' || entity || '|' || entity_no || '|' || detail "
                             "FROM audit_log WHERE action = 'backup';"),
              std::vector<std::string>{"admin|backup|database|manual|" + std::to_string(body["bytes"].get<std::uint64_t>()) +
                                       " 字节"});

    const json health = client().get("/api/health").json()["backup"];
    EXPECT_EQ(health["last_success"]["file"], body["file"]);
    EXPECT_EQ(health["last_success"]["bytes"], body["bytes"]);
    EXPECT_EQ(health["schema_version"], 53);
    EXPECT_EQ(health["count"], 1);
    EXPECT_EQ(health["due"], false);
}

// The failed rename costs only the status record: the answer stays 200 with "ok" true and the
// backup file exists. Health still shows no last success, because it goes by the record and not by
// the files in the folder.
TEST_F(BackupRoute, ABackupWhoseStatusCannotBeRecordedIsMadeAndSaysSo) {
    RecordingFileSync sync;
    sync.fail_renames(std::errc::io_error);
    const HttpReply reply = as_admin("POST", "/api/backup");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json body = reply.json();
    EXPECT_EQ(body["ok"], true);
    EXPECT_TRUE(fs::exists(backups() / body["file"].get<std::string>()));
    EXPECT_EQ(body["status_recorded"], false);
    EXPECT_EQ(body["warning"], "备份已完成，但备份状态未能记录：无法替换 " + (backups() / "backup-status.json").string() +
                                   "：" + file_error_reason(std::make_error_code(std::errc::io_error)));
    EXPECT_TRUE(client().get("/api/health").json()["backup"]["last_success"].is_null());
}

// The backup stands, but its audit row could not be written: the answer says so, with
// the status's own warning when that is missing too.
TEST_F(BackupRoute, ABackupWhoseAuditRowCannotBeWrittenIsMadeAndSaysSo) {
    // RAISE(ABORT) makes the insert fail with the given text, which comes back at the end of the
    // warning. The WHEN clause limits this to backup rows, so other audited actions still go
    // through.
    sql_write(db(), R"(CREATE TRIGGER no_backup_audit BEFORE INSERT ON audit_log WHEN NEW.action = 'backup'
                       BEGIN SELECT RAISE(ABORT, '审计表只读'); END;)");
    const std::string audit_warning = "备份已完成，但审计记录未能写入：SQL 执行失败: 审计表只读";
    {
        const HttpReply reply = as_admin("POST", "/api/backup");
        ASSERT_EQ(reply.status, 200) << reply.body;
        const json body = reply.json();
        EXPECT_TRUE(fs::exists(backups() / body["file"].get<std::string>()));
        EXPECT_EQ(body["audit_recorded"], false);
        // The key is left out when the status was recorded, so a client has to read its absence as
        // success.
        EXPECT_FALSE(body.contains("status_recorded"));
        EXPECT_EQ(body["warning"], audit_warning);
    }
    // Set up only after the first request, so that one fails on the audit row alone and the next
    // on both records.
    RecordingFileSync sync;
    sync.fail_renames(std::errc::io_error);
    const json body = as_admin("POST", "/api/backup").json();
    EXPECT_EQ(body["status_recorded"], false);
    EXPECT_EQ(body["audit_recorded"], false);
    // Both warnings are joined by "；", the status's first.
    EXPECT_THAT(body["warning"].get<std::string>(),
                testing::AllOf(testing::StartsWith("备份已完成，但备份状态未能记录："), testing::EndsWith("；" + audit_warning)));
}

// The viewer is stopped for lacking setting.write, while the operator gets past that check and is
// refused for not being an administrator.
TEST_F(BackupRoute, RefusalsNameTheirReason) {
    EXPECT_EQ(client().send_as(session_of("op", "operator"), "POST", "/api/backup").error(),
              "403 FORBIDDEN 仅管理员可执行备份");
    EXPECT_EQ(client().send_as(session_of("viewer", "viewer"), "POST", "/api/backup").error(),
              "403 FORBIDDEN 没有权限执行该操作: setting.write");
    // The server runs inside this test program, so the busy answer names this very process. The
    // lock must stay held until the request is answered.
    BackupLock held(backups());
    ASSERT_TRUE(held.acquired());
    EXPECT_EQ(as_admin("POST", "/api/backup").error(),
              "409 BACKUP_BUSY 另一个备份任务正在进行（进程 " + std::to_string(platform::current_process_id()) +
                  "；备份锁 " + (backups() / ".backup.lock").string() + "），请稍后重试。");
    EXPECT_TRUE(sql_rows(db(), "SELECT id FROM audit_log WHERE action = 'backup';").empty());
}

TEST(BackupRouteDirectory, ABackupDirectoryThatIsAFileAnswers400) {
    InProcessServer s;
    const fs::path file = s.mdb.path().parent_path() / "plain-file";
    write_file(file, "x");
    // Set before start_server, so the server already has this directory when the request comes.
    s.services.configured_backups_dir = file;
    s.start_server();
    const HttpReply reply = HttpTestClient(s.port).send_as(sign_in(s.mdb.db(), 1), "POST", "/api/backup");
    EXPECT_EQ(reply.error(), "400 BACKUP_DIR_UNWRITABLE 备份目录不可写：" + file.string() + "：路径不是目录");
}
