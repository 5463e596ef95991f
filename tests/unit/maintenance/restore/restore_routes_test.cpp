// The restore wizard's routes and the start-up step that applies what they stage.
#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "maintenance/backup/backup_runs.h"
#include "maintenance/env.h"
#include "maintenance/restore/restore_request.h"
#include "maintenance/restore/staged_restore.h"
#include "support/eventually.h"
#include "unit/maintenance/admin_server.h"
#include "support/files.h"
#include "support/recording_file_sync.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <thread>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class RestoreWizard : public AdminServer {
protected:
    // The apply's body as the page sends it: the file, the confirmation, and the digest its
    // precheck showed.
    json confirmed(const std::string& name) {
        const json checked = post_as_admin("/api/restore/precheck", {{"file", name}}).json();
        return {{"file", name}, {"confirm", true}, {"digest", checked["digest"]}};
    }

    // The data directory as the next start finds it, copied into `copies` (the fixture's
    // database stays open), with the staged request naming the copy's backup.
    fs::path copy_for_the_next_start(const TempDir& copies) {
        const fs::path next = copies / "data";  // new: MinGW's copy takes an existing folder for the source itself
        fs::copy(data_dir(), next, fs::copy_options::recursive);
        {
            Db live(next / "app.db", 1);  // checkpoint the copied log into the file
        }
        RestoreRequest request = *read_restore_request(next);
        request.source = (next / "backups" / request.file).string();
        std::string error;
        EXPECT_TRUE(write_restore_request(next, request, error)) << error;
        return next;
    }

    // The staged restore carried out by the next start, and that start's server: the start
    // runs on a copy of the data directory, the fixture's database standing for the
    // restored one (which holds the admin's session), and the server is the fixture's,
    // started again over the result that start left, with nothing staged and no step
    // under way.
    RestoreResult restart_through_the_staged_restore() {
        EXPECT_TRUE(eventually([&] { return !server->is_running(); }));
        stop_server();
        TempDir copies;
        const fs::path next = copy_for_the_next_start(copies);
        const std::optional<RestoreResult> result =
            apply_pending_web_restore(next, next / "app.db", next / "backups", system_env());
        EXPECT_TRUE(result.has_value());
        fs::remove(restore_request_path(data_dir()));
        fs::copy_file(restore_result_path(next), restore_result_path(data_dir()), fs::copy_options::overwrite_existing);
        maintenance.release();
        start_server();
        return result.value_or(RestoreResult{});
    }
};

}  // namespace

TEST_F(RestoreWizard, ListsEveryDbFileNewestFirstWithItsSchemaVersion) {
    EXPECT_EQ(as_admin("GET", "/api/restore/backups").json(),
              json({{"ok", true}, {"rows", json::array()}, {"count", 0}, {"dir_is_custom", false}}));
    const BackupResult backup = run_manual_backup(db(), data_dir(), backups());
    write_file(backups() / "notes.db", "text");
    write_file(backups() / "z.db", "text");
    fs::last_write_time(backups() / "notes.db", fs::last_write_time(backups() / "z.db"));
    fs::last_write_time(backup.path, fs::last_write_time(backups() / "z.db") - std::chrono::hours(1));

    const json body = as_admin("GET", "/api/restore/backups").json();
    ASSERT_EQ(body["count"], 3);
    EXPECT_EQ(body["rows"][0]["file"], "z.db");
    EXPECT_EQ(body["rows"][1]["file"], "notes.db");
    EXPECT_EQ(body["rows"][1]["readable"], false);
    EXPECT_EQ(body["rows"][1]["error"], "无法识别数据库结构版本");
    const json& f = body["rows"][2];
    EXPECT_EQ(f["file"], backup.path.filename().string());
    EXPECT_EQ(f["schema_version"], latest_schema_version());
    EXPECT_EQ(f["readable"], true);
    EXPECT_TRUE(f["error"].is_null());
    EXPECT_EQ(f["bytes"], backup.bytes);
    EXPECT_TRUE(std::regex_match(f["modified_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << f["modified_at"].get<std::string>();
}

TEST_F(RestoreWizard, PrecheckAndApplyRefuseUnsafeNamesBeforeAnyFileAccess) {
    for (const char* name : {"../app.db", "a\\b.db", ".", "..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(post_as_admin("/api/restore/precheck", {{"file", name}}).error(),
                  "400 INVALID_FILE_NAME 备份文件名不合法");
        EXPECT_EQ(post_as_admin("/api/restore/apply", {{"file", name}, {"confirm", true}}).error(),
                  "400 INVALID_FILE_NAME 备份文件名不合法");
    }
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
}

TEST_F(RestoreWizard, ANameWithAControlCharacterIsRefusedThoughItsPrefixNamesARealBackup) {
    const std::string real = run_manual_backup(db(), data_dir(), backups()).path.filename().string();
    for (const std::string& name : {real + std::string(1, '\0') + ".txt", real + "\n", "\x7f" + real}) {
        SCOPED_TRACE(json(name).dump());
        EXPECT_EQ(post_as_admin("/api/restore/precheck", {{"file", name}}).error(),
                  "400 INVALID_FILE_NAME 备份文件名不合法");
        EXPECT_EQ(post_as_admin("/api/restore/apply", {{"file", name}, {"confirm", true}}).error(),
                  "400 INVALID_FILE_NAME 备份文件名不合法");
    }
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
}

TEST_F(RestoreWizard, PrecheckReportsWhatMakesAFileUnusable) {
    const int latest = latest_schema_version();
    fs::create_directories(backups());
    const fs::path good = run_manual_backup(db(), data_dir(), backups()).path;
    make_sqlite(backups() / "foreign.db", "CREATE TABLE schema_migration (version INTEGER);");
    make_sqlite(backups() / "older.db", "CREATE TABLE schema_migration (version INTEGER); CREATE TABLE doc_header (id);"
                                        "INSERT INTO schema_migration VALUES (30);");
    make_sqlite(backups() / "newer.db", "CREATE TABLE schema_migration (version INTEGER); CREATE TABLE doc_header (id);"
                                        "PRAGMA user_version = " + std::to_string(latest + 1) + ";");
    write_file(backups() / "text.db", "hello, not a database");
    const struct {
        std::string file;
        bool ok;
        bool will_migrate;
        json error;
    } cases[] = {
        {good.filename().string(), true, false, nullptr},
        {"older.db", true, true, nullptr},
        {"foreign.db", false, false,
         {{"code", "NOT_APP_DATABASE"}, {"message", "不是本程序的数据库（缺少 schema_migration 或 doc_header 表）"}}},
        {"newer.db", false, false,
         {{"code", "SCHEMA_TOO_NEW"},
          {"message", "备份为 v" + std::to_string(latest + 1) + "，高于当前程序支持的 v" + std::to_string(latest) +
                          "，请先升级程序再恢复"}}},
        {"text.db", false, false, {{"code", "BACKUP_INVALID"}, {"message", "备份文件完整性检查未通过"}}},
        {"gone.db", false, false, {{"code", "BACKUP_NOT_FOUND"}, {"message", "备份文件不存在：gone.db"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const HttpReply reply = post_as_admin("/api/restore/precheck", {{"file", c.file}});
        ASSERT_EQ(reply.status, 200);
        const json body = reply.json();
        EXPECT_EQ(body["ok"], c.ok);
        EXPECT_EQ(body["will_migrate"], c.will_migrate);
        EXPECT_EQ(body["compatible"], c.ok);
        EXPECT_EQ(body["current_schema_version"], latest);
        EXPECT_EQ(body["error"], c.error);
        EXPECT_EQ(body["file"], c.file);
    }
    EXPECT_EQ(post_as_admin("/api/restore/apply", {{"file", "newer.db"}, {"confirm", true}, {"digest", "0"}}).error(),
              "409 SCHEMA_TOO_NEW 备份为 v" + std::to_string(latest + 1) + "，高于当前程序支持的 v" +
                  std::to_string(latest) + "，请先升级程序再恢复");
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
}

TEST_F(RestoreWizard, OnlyAnAdministratorWhoConfirmsStagesARestore) {
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    const json request = confirmed(backup.filename().string());
    const SessionCookie op = session_of("op", "operator");
    const SessionCookie viewer = session_of("viewer", "viewer");
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/restore/apply", request.dump()).error(),
              "403 FORBIDDEN 没有权限执行该操作: setting.write");
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/restore/result").status, 200);
    EXPECT_EQ(client().send_as(op, "POST", "/api/restore/apply", request.dump()).error(),
              "403 FORBIDDEN 仅管理员可执行恢复");
    EXPECT_EQ(client().send_as(op, "POST", "/api/restore/result/clear").error(),
              "403 FORBIDDEN 仅管理员可清理恢复结果");
    for (const json& confirm : {json(nullptr), json(false), json("true")}) {
        json body = {{"file", backup.filename().string()}};
        if (!confirm.is_null()) body["confirm"] = confirm;
        EXPECT_EQ(post_as_admin("/api/restore/apply", body).error(), "400 RESTORE_CONFIRM_REQUIRED 恢复数据库需要二次确认");
    }
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
    EXPECT_FALSE(maintenance.writes_paused());
    EXPECT_TRUE(server->is_running());
    EXPECT_EQ(stop_hook_runs.load(), 0) << "a refused apply stops nothing";

    EXPECT_EQ(post_as_admin("/api/restore/apply", request).json(),
              json({{"ok", true},
                    {"state", "restarting"},
                    {"file", backup.filename().string()},
                    {"message", "已进入维护状态，程序即将退出；重新打开后将完成恢复并显示结果"}}));
    EXPECT_TRUE(maintenance.writes_paused());
    const auto staged = read_restore_request(data_dir());
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->file, backup.filename().string());
    EXPECT_EQ(staged->source, fs::absolute(backup).string());
    EXPECT_EQ(staged->actor, "admin");
    EXPECT_EQ(staged->origin, "网页向导");
    EXPECT_TRUE(eventually([&] { return !server->is_running(); })) << "the server stops by itself";
    EXPECT_EQ(stop_hook_runs.load(), 1);
}

// The apply stages the backup its precheck showed, or nothing: the confirmation carries
// the digest the precheck answered, and a file whose content is another by then (another
// backup copied over it, of the same size and time) is refused; so is a confirmation
// without it. The request staged records that content for the start.
TEST_F(RestoreWizard, TheApplyStagesOnlyTheContentItsPrecheckShowed) {
    exec("INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    const std::string name = backup.filename().string();
    const json shown = confirmed(name);
    ASSERT_TRUE(shown["digest"].is_string()) << shown.dump();
    EXPECT_EQ(shown["digest"].get<std::string>().size(), 64u);

    const fs::file_time_type stamp = fs::last_write_time(backup);
    const std::string original = read_file(backup);
    {
        const Connection conn = open_connection(backup, OpenMode::read_write);
        exec_sql(conn.get(), "UPDATE unit SET name = 'Z' WHERE code = 'A';");
    }
    ASSERT_EQ(fs::file_size(backup), original.size());
    fs::last_write_time(backup, stamp);
    EXPECT_EQ(post_as_admin("/api/restore/apply", shown).error(),
              "409 BACKUP_CHANGED 备份在预检查后被改动：" + name + "；恢复未执行，数据库未改动，请重新预检查后再确认");
    json unshown = shown;
    unshown.erase("digest");
    EXPECT_EQ(post_as_admin("/api/restore/apply", unshown).error(),
              "400 RESTORE_CONFIRM_REQUIRED 恢复数据库需要二次确认：请先预检查备份，再确认所显示的备份");
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
    EXPECT_FALSE(maintenance.writes_paused());
    EXPECT_TRUE(server->is_running());

    const json reshown = confirmed(name);
    EXPECT_NE(reshown["digest"], shown["digest"]);
    ASSERT_EQ(post_as_admin("/api/restore/apply", reshown).status, 200);
    const auto staged = read_restore_request(data_dir());
    ASSERT_TRUE(staged.has_value() && staged->shown.has_value());
    EXPECT_EQ(staged->shown->digest, reshown["digest"]);
    EXPECT_EQ(staged->shown->schema_version, latest_schema_version());
}

TEST_F(RestoreWizard, WritesAreRefusedWhileARestoreIsStaged) {
    maintenance.pause_writes();
    EXPECT_EQ(post_as_admin("/api/backup", json::object()).error(),
              "503 MAINTENANCE_MODE 正在进行数据库恢复，写操作已暂停，请稍后重试");
    EXPECT_EQ(as_admin("GET", "/api/restore/result").status, 200);
}

TEST_F(RestoreWizard, AnInstallationUnderWayRefusesTheApplyAndNamesItself) {
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    ASSERT_TRUE(maintenance.claim(MaintenanceStep::update));
    EXPECT_EQ(post_as_admin("/api/restore/apply", confirmed(backup.filename().string())).error(),
              "409 MAINTENANCE_BUSY 正在安装更新，请等待程序重启后再试");
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
    maintenance.pause_writes();
    EXPECT_EQ(post_as_admin("/api/backup", json::object()).error(),
              "503 MAINTENANCE_MODE 正在安装更新，写操作已暂停，请稍后重试");
}

TEST_F(RestoreWizard, OfConcurrentAppliesExactlyOneIsToldYesAndItsRequestIsTheOneStaged) {
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back("b" + std::to_string(i) + ".db");
        fs::copy_file(backup, backups() / names.back());
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<HttpReply> replies(names.size());
        std::vector<json> bodies;
        for (const std::string& name : names) bodies.push_back(confirmed(name));
        {
            std::vector<std::jthread> admins;
            for (std::size_t i = 0; i < names.size(); ++i) {
                admins.emplace_back([&, i] {
                    replies[i] = post_as_admin("/api/restore/apply", bodies[i]);
                });
            }
        }
        std::vector<std::string> told_yes;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (replies[i].status == 200) {
                told_yes.push_back(names[i]);
                EXPECT_EQ(replies[i].json()["file"], names[i]);
            } else if (replies[i].status == 409) {
                EXPECT_EQ(replies[i].error(), "409 MAINTENANCE_BUSY 正在进行数据库恢复，请等待程序重启后再试");
            } else {
                EXPECT_EQ(replies[i].error(), "503 MAINTENANCE_MODE 正在进行数据库恢复，写操作已暂停，请稍后重试");
            }
        }
        ASSERT_EQ(told_yes.size(), 1u);
        const auto staged = read_restore_request(data_dir());
        ASSERT_TRUE(staged.has_value());
        EXPECT_EQ(staged->file, told_yes[0]);
        EXPECT_EQ(staged->source, fs::absolute(backups() / told_yes[0]).string());

        // The next process: nothing staged yet, no step under way.
        ASSERT_TRUE(eventually([&] { return !server->is_running(); }));
        stop_server();
        fs::remove(restore_request_path(data_dir()));
        maintenance.release();
        start_server();
        admin = admin_session();
    }
}

TEST_F(RestoreWizard, TheNextStartAppliesTheRequestAndTheResultShowsUntilCleared) {
    exec("INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    exec("INSERT INTO unit (code, name, created_at, updated_at) VALUES ('B', 'B', '', '');");
    ASSERT_EQ(post_as_admin("/api/restore/apply", confirmed(backup.filename().string())).status, 200);
    ASSERT_TRUE(eventually([&] { return !server->is_running(); }));
    stop_server();

    // What the next start does, on a copy of the data directory.
    TempDir copies;
    const fs::path next = copy_for_the_next_start(copies);

    const auto result = apply_pending_web_restore(next, next / "app.db", next / "backups", system_env());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok) << result->error_message;
    EXPECT_EQ(result->schema_version, latest_schema_version());
    EXPECT_TRUE(std::regex_match(result->safety_backup, std::regex(R"(pre-restore-\d{8}-\d{6}\.db)"))) << result->safety_backup;
    EXPECT_FALSE(fs::exists(restore_request_path(next)));
    {
        Db restored(next / "app.db", 1);
        EXPECT_EQ(sql_rows(restored, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;"), std::vector<std::string>{"A"});
        EXPECT_EQ(sql_rows(restored, "SELECT actor FROM audit_log WHERE action = 'restore';"),
                  std::vector<std::string>{"admin"});
    }
    EXPECT_FALSE(apply_pending_web_restore(next, next / "app.db", next / "backups", system_env()).has_value());

    // The wizard of the restarted server reads the result from its data directory.
    fs::remove(restore_request_path(data_dir()));
    fs::copy_file(restore_result_path(next), restore_result_path(data_dir()));
    maintenance.writes_paused_flag = false;  // a new process
    start_server();
    const json shown = as_admin("GET", "/api/restore/result").json();
    EXPECT_EQ(shown["ok"], true);
    EXPECT_EQ(shown["result"]["ok"], true);
    EXPECT_EQ(shown["result"]["ran"], true);
    EXPECT_EQ(shown["result"]["file"], backup.filename().string());
    EXPECT_EQ(shown["result"]["safety_backup"], result->safety_backup);
    EXPECT_TRUE(shown["result"]["error_code"].is_null());
    EXPECT_TRUE(shown["result"]["flush_error"].is_null());
    EXPECT_TRUE(shown["result"]["audit_error"].is_null());
    EXPECT_EQ(post_as_admin("/api/restore/result/clear", json::object()).json(), json({{"ok", true}}));
    EXPECT_EQ(as_admin("GET", "/api/restore/result").json(), json({{"ok", true}, {"result", nullptr}}));
}

// The answer of a confirmation is lost (the server stops right after it), and the page
// sends the same body, with the same request id, again. Reaching the server before its
// stop, it gets the first answer and the request staged stays the first; another
// confirmation meets the restore under way.
TEST_F(RestoreWizard, AConfirmationSentAgainBeforeTheStopGetsItsFirstAnswerAndStagesNothingAgain) {
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    json body = confirmed(backup.filename().string());
    body["request_id"] = "page-1";
    const HttpReply first = post_as_admin("/api/restore/apply", body);
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string staged = read_file(restore_request_path(data_dir()));
    EXPECT_EQ(read_restore_request(data_dir())->client_request_id, "page-1");

    // The same process before its stop: the restore holds the maintenance, writes are
    // paused and the request is staged.
    ASSERT_TRUE(eventually([&] { return !server->is_running(); }));
    stop_server();
    start_server();
    const HttpReply again = post_as_admin("/api/restore/apply", body);
    ASSERT_EQ(again.status, 200) << again.body;
    json repeated = first.json();
    repeated["repeated"] = true;
    EXPECT_EQ(again.json(), repeated);
    EXPECT_EQ(again.header("X-Request-Repeated"), "1");
    EXPECT_EQ(read_file(restore_request_path(data_dir())), staged) << "the request staged is the first, untouched";
    EXPECT_TRUE(server->is_running()) << "a repeat runs nothing: the first answer announced the stop";

    stop_server();
    start_server();
    for (const json& id : {json("page-2"), json(nullptr)}) {
        json other = body;
        if (id.is_null()) {
            other.erase("request_id");
        } else {
            other["request_id"] = id;
        }
        EXPECT_EQ(post_as_admin("/api/restore/apply", other).error(),
                  "409 MAINTENANCE_BUSY 正在进行数据库恢复，请等待程序重启后再试");
    }
    body["request_id"] = 1;
    EXPECT_EQ(post_as_admin("/api/restore/apply", body).error(), "400 INVALID_INPUT 参数格式不正确: request_id");
    EXPECT_EQ(read_file(restore_request_path(data_dir())), staged);
    EXPECT_TRUE(server->is_running());
}

// The same confirmation sent again reaches the server restarted over the restored
// database, which still holds the admin's session: it is answered as carried out, with
// what the start did of it, and nothing is staged, whether the restore succeeded or failed. A confirmation
// with another id, or with none, is staged as any.
TEST_F(RestoreWizard, AConfirmationSentAgainAfterItsRestoreWasCarriedOutIsAnsweredWithItsResult) {
    exec("INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    const std::string name = backup.filename().string();
    json body = confirmed(name);
    body["request_id"] = "page-1";
    ASSERT_EQ(post_as_admin("/api/restore/apply", body).status, 200);
    const RestoreResult done = restart_through_the_staged_restore();
    ASSERT_TRUE(done.ok) << done.error_message;
    EXPECT_EQ(done.client_request_id, "page-1");
    ASSERT_EQ(stop_hook_runs.load(), 1);

    // Kept in the request journal: the first answer, saying what the restore did.
    const HttpReply again = post_as_admin("/api/restore/apply", body);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["repeated"], true);
    EXPECT_EQ(again.json()["state"], "done");
    EXPECT_EQ(again.json()["message"], "该恢复请求已执行：" + name + " 已于 " + done.at + " 恢复，本次未再次恢复");
    EXPECT_EQ(again.json()["result"]["ok"], true);
    EXPECT_EQ(again.json()["result"]["safety_backup"], done.safety_backup);
    EXPECT_EQ(again.json()["backup"], name);
    EXPECT_EQ(again.json()["restored_at"], done.at);

    // An id the journal could not keep (a database too damaged to write to) is answered
    // from the restore's result (a data folder that kept no ledger yet).

    RestoreResult failed = done;
    failed.ok = false;
    failed.error_code = "BACKUP_CHANGED";
    failed.error_message = "备份在检查后被改动（内容与检查时不同）：" + name + "；恢复未执行，数据库未改动，请重新选择备份";
    failed.client_request_id = "page-2";
    std::string error;
    ASSERT_TRUE(write_restore_result(data_dir(), failed, error)) << error;
    body["request_id"] = "page-2";
    const HttpReply told = post_as_admin("/api/restore/apply", body);
    ASSERT_EQ(told.status, 200) << told.body;
    EXPECT_EQ(told.json()["state"], "done");
    EXPECT_EQ(told.json()["result"]["ok"], false);
    EXPECT_EQ(told.json()["message"], "该恢复请求已执行：恢复 " + name + " 失败（" + failed.error_message +
                                          "），本次未再次安排；如需恢复，请重新预检查后再确认");
    EXPECT_FALSE(fs::exists(restore_request_path(data_dir())));
    EXPECT_TRUE(server->is_running());
    EXPECT_EQ(stop_hook_runs.load(), 1) << "nothing stops for a refusal";

    body.erase("request_id");
    ASSERT_EQ(post_as_admin("/api/restore/apply", body).status, 200);
    const std::optional<RestoreRequest> staged = read_restore_request(data_dir());
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->client_request_id, "");
    ASSERT_TRUE(eventually([&] { return !server->is_running(); }));
}

// A staged restore that took place but whose audit row could not be written (a full disk)
// records ok with the reason, for the wizard to show.
TEST(StagedRestore, ARestoreWhoseAuditRowCannotBeWrittenSaysSoInItsResult) {
    TempDir dir;
    const fs::path backup = dir / "backups" / "F.db";
    fs::create_directories(backup.parent_path());
    {
        Db db(backup, 1);
        migrate(db);
        sql_write(db, "CREATE TRIGGER full_disk BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    }
    std::string error;
    ASSERT_TRUE(write_restore_request(dir.path(), {"F.db", backup.string(), "admin", "网页向导", "", std::nullopt, "r1"}, error));
    const auto result = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok) << result->error_message;
    EXPECT_THAT(result->audit_error, testing::HasSubstr("database or disk is full"));
    EXPECT_EQ(read_restore_result(dir.path())->audit_error, result->audit_error);
}

TEST(StagedRestore, AMissingBackupCancelsTheRestoreAndAnUnusableRequestIsSetAside) {
    TempDir dir;
    make_sqlite(dir / "app.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    std::string error;
    ASSERT_TRUE(write_restore_request(dir.path(), {"F.db", (dir / "backups" / "F.db").string(), "admin", "网页向导", "", std::nullopt, ""},
                                      error));
    const auto result = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error_code, "RESTORE_SOURCE_MISSING");
    EXPECT_EQ(result->error_message, "待恢复的备份文件已不存在：F.db，恢复已取消");
    EXPECT_FALSE(fs::exists(restore_request_path(dir.path())));
    EXPECT_EQ(read_restore_result(dir.path())->error_code, "RESTORE_SOURCE_MISSING");
    const auto rows_kept = [&] {
        const Connection conn = open_connection(dir / "app.db", OpenMode::read_only);
        Stmt st(conn.get(), "SELECT COUNT(*) FROM t;");
        return st.step() ? st.column_int(0) : -1;
    };
    EXPECT_EQ(rows_kept(), 1);

    // A request that cannot be read or names no backup is not applied: it is set aside and
    // the result says so, naming the file.
    for (const std::string text : {R"({"file": "F.db", "actor": "admin"})", R"({"file": 1})", "", "{\"file\": \"F"}) {
        SCOPED_TRACE(text);
        write_file(restore_request_path(dir.path()), text);
        const auto invalid = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
        ASSERT_TRUE(invalid.has_value());
        EXPECT_FALSE(invalid->ok);
        EXPECT_EQ(invalid->error_code, "RESTORE_REQUEST_INVALID");
        EXPECT_THAT(invalid->error_message,
                    testing::StartsWith("恢复请求文件无法读取或内容不完整，恢复未执行：" + restore_request_path(dir.path()).string() +
                                        "（已改名为 .restore-request.json.damaged-"));
        EXPECT_FALSE(fs::exists(restore_request_path(dir.path())));
        EXPECT_EQ(read_restore_result(dir.path())->error_code, "RESTORE_REQUEST_INVALID");
    }
    EXPECT_EQ(rows_kept(), 1);
}

// A staged restore whose last step fails while the database is as it was: the result says
// so and names the safety copy that was made.
TEST(StagedRestore, AFailureAtTheLastStepNamesTheSafetyCopyAndTheUnchangedDatabase) {
    TempDir dir;
    fs::path backup;
    {
        Db db(dir / "app.db", 1);
        migrate(db);
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
        backup = run_manual_backup(db, dir.path(), dir / "backups").path;
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('B', 'B', '', '');");
    }
    std::string error;
    ASSERT_TRUE(write_restore_request(
        dir.path(), {backup.filename().string(), backup.string(), "admin", "网页向导", "2025-01-01 00:00:00", std::nullopt, ""},
        error));
    std::optional<RestoreResult> result;
    {
        RecordingFileSync sync;
        sync.fail_renames_over(dir / "app.db", std::errc::permission_denied);
        result = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_TRUE(std::regex_match(result->safety_backup, std::regex(R"(pre-restore-\d{8}-\d{6}\.db)"))) << result->safety_backup;
    EXPECT_THAT(result->error_message, testing::EndsWith("；恢复未执行，数据库未改动（恢复前安全备份 " + result->safety_backup + " 已保留）"));
    EXPECT_EQ(read_restore_result(dir.path())->safety_backup, result->safety_backup);
    Db db(dir / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;"), (std::vector<std::string>{"A", "B"}));
    Db safety(dir / "backups" / result->safety_backup, 1);
    EXPECT_EQ(sql_rows(safety, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;"), (std::vector<std::string>{"A", "B"}));
}

// A start killed after it left the result but before it removed the request: the next
// start finds both, removes the request and restores nothing a second time.
TEST(StagedRestore, ARequestBesideTheResultThatAnswersItIsNotCarriedOutAgain) {
    TempDir dir;
    fs::path backup;
    {
        Db db(dir / "app.db", 1);
        migrate(db);
        backup = run_manual_backup(db, dir.path(), dir / "backups").path;
    }
    const RestoreRequest request{backup.filename().string(), backup.string(), "admin", "网页向导", "2025-01-01 00:00:00",
                                 std::nullopt, ""};
    std::string error;
    ASSERT_TRUE(write_restore_request(dir.path(), request, error)) << error;
    const auto first = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->ok) << first->error_message;
    {
        Db db(dir / "app.db", 1);
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('AFTER', 'x', '', '');");
    }
    const auto backups_before = fs::directory_iterator(dir / "backups");
    const std::size_t files_before = static_cast<std::size_t>(std::distance(fs::begin(backups_before), fs::end(backups_before)));

    ASSERT_TRUE(write_restore_request(dir.path(), request, error)) << error;
    const auto again = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->ok);
    EXPECT_EQ(again->safety_backup, first->safety_backup);
    EXPECT_EQ(again->at, first->at);
    EXPECT_FALSE(fs::exists(restore_request_path(dir.path())));
    const auto backups_after = fs::directory_iterator(dir / "backups");
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::begin(backups_after), fs::end(backups_after))), files_before)
        << "no second safety copy";
    {
        Db db(dir / "app.db", 1);
        EXPECT_EQ(sql_rows(db, "SELECT code FROM unit WHERE code = 'AFTER';"), std::vector<std::string>{"AFTER"});
    }

    // Another request for the same backup, staged later, is carried out.
    RestoreRequest later = request;
    later.requested_at = "2025-01-01 00:00:09";
    ASSERT_TRUE(write_restore_request(dir.path(), later, error)) << error;
    const auto third = apply_pending_web_restore(dir.path(), dir / "app.db", dir / "backups", system_env());
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->safety_backup, first->safety_backup);
}

// A result that an earlier restore left is never shown as the answer to a request staged
// since: GET /api/restore/result names the request as pending until its own result is
// there, and an apply clears the earlier result.
TEST_F(RestoreWizard, AnEarlierResultIsNeverShownAsTheAnswerToALaterRequest) {
    std::string error;
    RestoreResult earlier;
    earlier.ran = true;
    earlier.ok = true;
    earlier.file = "earlier.db";
    earlier.requested_at = "2025-01-01 00:00:00";
    earlier.request_id = "earlier";
    ASSERT_TRUE(write_restore_result(data_dir(), earlier, error)) << error;
    RestoreRequest later{"later.db", (backups() / "later.db").string(), "admin", "网页向导", "2025-01-01 00:00:00",
                         std::nullopt, "later"};
    later.client_request_id = "page-confirmation-1";
    ASSERT_TRUE(write_restore_request(data_dir(), later, error)) << error;
    // The pending request and the result name the page's confirmation they answer: a page
    // whose confirmation got no answer finds out from them what became of it.
    EXPECT_EQ(as_admin("GET", "/api/restore/result").json(),
              json({{"ok", true},
                    {"result", nullptr},
                    {"pending",
                     {{"file", "later.db"},
                      {"requested_at", "2025-01-01 00:00:00"},
                      {"client_request_id", "page-confirmation-1"}}}}));

    // The result that answers the request is shown, the request still beside it (a start
    // killed before it removed the request).
    RestoreResult answer = earlier;
    answer.file = "later.db";
    answer.request_id = "later";
    answer.client_request_id = "page-confirmation-1";
    ASSERT_TRUE(write_restore_result(data_dir(), answer, error)) << error;
    json shown = as_admin("GET", "/api/restore/result").json();
    EXPECT_EQ(shown["result"]["file"], "later.db");
    EXPECT_EQ(shown["result"]["client_request_id"], "page-confirmation-1");
    EXPECT_FALSE(shown.contains("pending"));

    // A request that cannot be read is pending too, and stays for the start to set aside.
    write_file(restore_request_path(data_dir()), "{\"file\": 1}");
    EXPECT_EQ(as_admin("GET", "/api/restore/result").json(),
              json({{"ok", true}, {"result", nullptr}, {"pending", json::object()}}));
    EXPECT_EQ(read_file(restore_request_path(data_dir())), "{\"file\": 1}");

    // An apply stages a request with an id of its own and clears the earlier result.
    fs::remove(restore_request_path(data_dir()));
    ASSERT_TRUE(write_restore_result(data_dir(), earlier, error)) << error;
    const fs::path backup = run_manual_backup(db(), data_dir(), backups()).path;
    ASSERT_EQ(post_as_admin("/api/restore/apply", confirmed(backup.filename().string())).status, 200);
    EXPECT_FALSE(fs::exists(restore_result_path(data_dir())));
    const std::optional<RestoreRequest> staged = read_restore_request(data_dir());
    ASSERT_TRUE(staged.has_value());
    EXPECT_TRUE(std::regex_match(staged->id, std::regex("[0-9a-f]{16}"))) << staged->id;
    ASSERT_TRUE(eventually([&] { return !server->is_running(); }));
    stop_server();
}

// The disk of the data directory is full at the start: the request cannot record its
// safety copy and the result cannot be written. The request stays, so that once there is
// room a start carries the restore out and records its result.
TEST(StagedRestore, AResultThatCannotBeWrittenKeepsTheRequestUntilAStartCanWriteIt) {
    const SmallVolume volume(4);
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    TempDir dir;
    const fs::path data = volume.path();
    const fs::path backups = dir / "backups";
    const auto units = [&] {
        Db db(data / "app.db", 1);
        return sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;");
    };
    fs::path backup;
    {
        Db db(data / "app.db", 1);
        migrate(db);
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
        backup = run_manual_backup(db, data, backups).path;
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('B', 'B', '', '');");
    }
    std::string error;
    RestoreResult earlier;
    earlier.ran = true;
    earlier.ok = true;
    earlier.file = "earlier.db";
    earlier.request_id = "earlier";
    ASSERT_TRUE(write_restore_result(data, earlier, error)) << error;
    const RestoreRequest request{backup.filename().string(), backup.string(), "admin", "网页向导", "2025-01-01 00:00:00",
                                 std::nullopt, "abc"};
    ASSERT_TRUE(write_restore_request(data, request, error)) << error;
    const std::string staged = read_file(restore_request_path(data));
    const fs::path filler = data / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string chunk(64 * 1024, 'x');
        while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && out.flush()) {
        }
    }

    const auto full = apply_pending_web_restore(data, data / "app.db", backups, system_env());
    ASSERT_TRUE(full.has_value());
    EXPECT_FALSE(full->ok);
    // The backup is read in first: the full disk stops that copy.
    EXPECT_THAT(full->error_message, testing::StartsWith("恢复失败：复制备份失败："));
    EXPECT_THAT(full->unrecorded, testing::HasSubstr("磁盘空间不足"));
    EXPECT_EQ(read_file(restore_request_path(data)), staged);
    EXPECT_EQ(read_restore_result(data)->request_id, "earlier");

    fs::remove(filler);
    EXPECT_EQ(units(), (std::vector<std::string>{"A", "B"}));
    const auto done = apply_pending_web_restore(data, data / "app.db", backups, system_env());
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->ok) << done->error_message;
    EXPECT_TRUE(done->unrecorded.empty());
    EXPECT_FALSE(fs::exists(restore_request_path(data)));
    EXPECT_EQ(read_restore_result(data)->request_id, "abc");
    EXPECT_EQ(units(), std::vector<std::string>{"A"});
}
