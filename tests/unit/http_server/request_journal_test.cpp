// The request journal through the real HTTP server: a write sent again under its request id
// after its answer was lost gets the first answer's record as it is now and writes nothing,
// whatever happened since (another user's put-back, the user's own new password, a draft
// approved, deleted or reversed, a restore); other content or another user under the id is
// refused; what became of an id can be asked and is told as a repeat would be. The journal
// keeps no secret: no credential an answer carried, and no digest that lets whoever holds
// the database file or a backup test a password guess without the key kept beside the
// database in the data folder; rows kept before are cleaned and still answer their repeats.
#include "support/document_seed.h"
#include "support/files.h"
#include "support/migrate_up_to.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

#include "core/db/migrate.h"
#include "core/sha256.h"
#include "core/text/time_text.h"
#include "http/journal_key.h"
#include "http/remember_token.h"
#include "http/request_journal.h"
#include "http/request_journal_cleaning.h"
#include "http/request_journal_pruner.h"
#include "http/route_helpers.h"
#include "maintenance/backup/backup_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class RequestJournalRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("server");
        admin = admin_session();
        other = session_of("other-admin", "admin");
    }
    // A write with `request_id` in the header X-Request-Id.
    HttpReply send(const SessionCookie& who, const std::string& method, const std::string& path, const json& body,
                   const std::string& request_id) {
        return client().send_as(who, method, path, body.dump(), {{"X-Request-Id", request_id}});
    }
    // What the state route (or, with `abandon`, the route that closes an unknown id) says of
    // the id, once its naming of the session's user and of the database that answered is
    // checked and taken out.
    json state(const SessionCookie& who, const std::string& request_id, bool abandon = false) {
        const HttpReply reply = abandon ? client().send_as(who, "POST", "/api/requests/" + request_id + "/abandon")
                                        : client().send_as(who, "GET", "/api/requests/" + request_id);
        EXPECT_EQ(reply.status, 200) << reply.body;
        json answer = reply.json();
        EXPECT_EQ(answer.value("user", ""), &who == &other ? "other-admin" : "admin");
        EXPECT_EQ(answer.value("database", ""), reply.header("X-Vantri-Database"));
        EXPECT_EQ(answer.value("database", "").size(), 32u);
        answer.erase("user");
        answer.erase("database");
        return answer;
    }
    std::string one(const std::string& sql) { return sql_rows(db(), sql).at(0); }

    SessionCookie other;
};

json user_form(bool active, const std::string& password = "") {
    json form = {{"username", "clerk"}, {"display_name", "店员"}, {"role", "operator"}, {"active", active}};
    if (!password.empty()) form["password"] = password;
    return form;
}

}  // namespace

TEST_F(RequestJournalRoutes, ARepeatGetsTheFirstAnswerAndUndoesNothingDoneSince) {
    const json created = send(admin, "POST", "/api/users", user_form(true, "password-0"), "new-clerk").json();
    const std::string user = "/api/users/" + std::to_string(created["id"].get<std::int64_t>());

    // 停用 committed, its answer lost; another administrator enables the account again.
    const HttpReply disabled = send(admin, "PUT", user, user_form(false), "disable-1");
    ASSERT_EQ(disabled.status, 200) << disabled.body;
    ASSERT_EQ(send(other, "PUT", user, user_form(true), "enable-1").status, 200);
    const HttpReply repeat = send(admin, "PUT", user, user_form(false), "disable-1");
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.header("X-Request-Repeated"), "1");
    EXPECT_EQ(repeat.json()["active"], false);  // the first answer, as it was given
    EXPECT_EQ(repeat.json()["repeated"], true);
    EXPECT_EQ(one("SELECT status FROM app_user WHERE username = 'clerk'"), "1");

    // A reset committed, its answer lost; the user signs in with it and sets a password of
    // its own; the reset sent again leaves that password working.
    ASSERT_EQ(send(admin, "PUT", user, user_form(true, "reset-pass-1"), "reset-1").status, 200);
    const SessionCookie clerk = session_from(login("clerk", "reset-pass-1"));
    const HttpReply changed = client().send_as(clerk, "POST", "/api/password/change",
                                               json{{"old_password", "reset-pass-1"}, {"new_password", "my-own-pass"}}.dump());
    ASSERT_EQ(changed.status, 200) << changed.body;
    const SessionCookie renewed = session_from(changed);
    EXPECT_EQ(send(admin, "PUT", user, user_form(true, "reset-pass-1"), "reset-1").status, 200);
    EXPECT_EQ(login("clerk", "my-own-pass").status, 200);
    EXPECT_EQ(client().send_as(renewed, "GET", "/api/me").status, 200);

    // A new record sent again is the first record, not "已存在"; the list holds one.
    const HttpReply again = send(admin, "POST", "/api/users", user_form(true, "password-0"), "new-clerk");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["id"], created["id"]);
    EXPECT_EQ(one("SELECT count(*) FROM app_user WHERE username = 'clerk'"), "1");
}

TEST_F(RequestJournalRoutes, RepeatsOfEveryKindOfWriteWriteNothing) {
    const json category = send(admin, "POST", "/api/item-categories", {{"name", "饮料"}}, "cat-1").json();
    const std::string path = "/api/item-categories/" + std::to_string(category["id"].get<std::int64_t>());
    const json rename = {{"name", "酒水"}, {"base", {{"name", "饮料"}}}};
    ASSERT_EQ(send(admin, "PUT", path, rename, "cat-rename").status, 200);
    // Another user renames it back; the rename sent again changes nothing and is not refused
    // as a change made meanwhile.
    ASSERT_EQ(send(other, "PUT", path, {{"name", "饮料"}, {"base", {{"name", "酒水"}}}}, "cat-back").status, 200);
    const HttpReply repeat = send(admin, "PUT", path, rename, "cat-rename");
    EXPECT_EQ(repeat.status, 200) << repeat.body;
    EXPECT_EQ(one("SELECT name FROM item_category WHERE id = " + std::to_string(category["id"].get<std::int64_t>())),
              "饮料");

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "unit-1").status, 200);
        EXPECT_EQ(send(admin, "DELETE", "/api/units/1", json::object(), "unit-delete").status, 200);
    }
    EXPECT_EQ(one("SELECT count(*) FROM unit WHERE code = 'BOX'"), "1");
    EXPECT_EQ(one("SELECT count(*) FROM request_journal"), "5");
}

TEST_F(RequestJournalRoutes, OtherContentAnotherSenderAndAMismatchedBodyIdAreRefusedAndWriteNothing) {
    ASSERT_EQ(send(admin, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "unit-1").status, 200);
    EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", "BAG"}, {"name", "袋"}}, "unit-1").error(),
              "409 DUPLICATE_REQUEST 该请求已执行，内容不同：本次提交未保存。如需另行保存请重新提交");
    // Another user's session does not speak for the id: its refusal is not the journal's word on it.
    const HttpReply others = send(other, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "unit-1");
    EXPECT_EQ(others.error(), "409 DUPLICATE_REQUEST 该请求号已被其他用户使用：本次提交未保存，请重新提交");
    EXPECT_EQ(others.header_count("X-Request-Seen"), 0u);
    EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "unit-1").header("X-Request-Seen"),
              "unit-1");
    EXPECT_EQ(send(admin, "POST", "/api/documents", {{"doc_type", "PUR_IN"}, {"request_id", "b"}}, "a").error(),
              "400 INVALID_INPUT 请求头与请求体中的请求号不一致");
    // A route that takes no id in its body leaves a body's own request_id alone.
    EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", "CAN"}, {"name", "罐"}, {"request_id", "b"}}, "c").status, 200);
    EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", "CAN"}, {"name", "罐"}}, std::string(129, 'x')).status, 400);
    EXPECT_EQ(one("SELECT group_concat(code) FROM (SELECT code FROM unit WHERE code IN ('BOX', 'BAG', 'CAN') ORDER BY code)"),
              "BOX,CAN");
}

TEST_F(RequestJournalRoutes, ARefusalThatWroteNothingIsCarriedOutAfreshAndEachIdCanBeAskedAbout) {
    EXPECT_EQ(state(admin, "unit-1"), json({{"state", "unknown"}}));
    EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", ""}, {"name", "箱"}}, "unit-1").status, 400);
    EXPECT_EQ(state(admin, "unit-1"), json({{"state", "unknown"}}));
    const HttpReply made = send(admin, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "unit-1");
    ASSERT_EQ(made.status, 200) << made.body;
    const json done = state(admin, "unit-1");
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["status"], 200);
    json repeated = made.json();
    repeated["repeated"] = true;  // the body a repeat gets
    EXPECT_EQ(done["answer"], repeated);
    EXPECT_EQ(state(other, "unit-1"), json({{"state", "unknown"}}));
}

// A sender told "not received" closes the id as it is told: the request arriving after
// that, however late, is refused and writes nothing, also sent again; an id carried out is
// answered as it is, and another user's is closed for this one without being taken.
TEST_F(RequestJournalRoutes, AnIdClosedAsNotReceivedIsRefusedWhenItArrivesLateAndWritesNothing) {
    const json abandoned = {{"state", "unknown"}, {"abandoned", true}};
    EXPECT_EQ(state(admin, "late-1"), json({{"state", "unknown"}}));
    EXPECT_EQ(state(admin, "late-1", true), abandoned);
    EXPECT_EQ(state(admin, "late-1"), abandoned);
    EXPECT_EQ(state(admin, "late-1", true), abandoned);
    for (int arrival = 0; arrival < 2; ++arrival) {
        const HttpReply late = send(admin, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "late-1");
        EXPECT_EQ(late.status, 409) << late.body;
        EXPECT_EQ(late.json().value("code", ""), "REQUEST_ABANDONED");
        EXPECT_EQ(late.json().value("message", ""),
                  "该提交此前已告知未收到，之后到达的该提交不再执行：本次未保存任何内容，请刷新列表核对，如需保存请重新提交");
        EXPECT_EQ(late.header("X-Request-Seen"), "late-1");
    }
    EXPECT_EQ(one("SELECT count(*) FROM unit WHERE code = 'BOX'"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM audit_log WHERE request_id = 'late-1'"), "0");

    ASSERT_EQ(send(admin, "POST", "/api/units", {{"code", "CASE"}, {"name", "件"}}, "done-1").status, 200);
    const json done = state(admin, "done-1", true);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["status"], 200);
    EXPECT_EQ(state(other, "done-1", true), abandoned);
    EXPECT_EQ(state(admin, "done-1")["state"], "done");
    EXPECT_EQ(send(admin, "POST", "/api/units", {{"code", "CASE"}, {"name", "件"}}, "done-1").json()["repeated"], true);
    EXPECT_EQ(one("SELECT count(*) FROM unit WHERE code = 'CASE'"), "1");
}

TEST_F(RequestJournalRoutes, AnApprovalUnderTheIdOfAStoredDraftNamesTheDraftToOpen) {
    seed_document_world(db());
    json body = {{"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"partner_id", 1},
                 {"lines", {{{"item_id", 1}, {"qty", "2"}, {"price_cents", 100}}}}, {"save_as_draft", true}};
    const json draft = send(admin, "POST", "/api/documents", body, "doc-1").json();
    ASSERT_EQ(draft["status"], "DRAFT");
    body["save_as_draft"] = false;
    const HttpReply refused = send(admin, "POST", "/api/documents", body, "doc-1");
    EXPECT_EQ(refused.error(), "409 DUPLICATE_REQUEST 该请求已存为草稿：" + draft["doc_no"].get<std::string>() +
                                   "，请打开草稿审核");
    EXPECT_EQ(refused.json()["doc_id"], draft["id"]);
    EXPECT_EQ(one("SELECT count(*) || status FROM doc_header"), "1DRAFT");

    // Approved meanwhile: the draft's save sent again says so.
    const std::string id = std::to_string(draft["id"].get<std::int64_t>());
    const json version = {{"version", draft["version"]}};
    ASSERT_EQ(client().send_as(admin, "POST", "/api/documents/" + id + "/approve", version.dump()).status, 200);
    body["save_as_draft"] = true;
    const json repeat = send(admin, "POST", "/api/documents", body, "doc-1").json();
    EXPECT_EQ(repeat["status"], "APPROVED");
    EXPECT_EQ(repeat["version"], draft["version"].get<int>() + 1);
    EXPECT_EQ(repeat["repeated"], true);
}

TEST_F(RequestJournalRoutes, AnIdADocumentKeptBeforeTheJournalIsItsSendersOwnToo) {
    seed_document_world(db());
    json body = {{"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"partner_id", 1},
                 {"lines", {{{"item_id", 1}, {"qty", "2"}, {"price_cents", 100}}}}, {"request_id", "legacy-1"}};
    ASSERT_EQ(client().send_as(admin, "POST", "/api/documents", body.dump()).status, 200);
    exec("DELETE FROM request_journal;");  // as a database kept before the journal holds it
    EXPECT_EQ(client().send_as(other, "POST", "/api/documents", body.dump()).error(),
              "409 DUPLICATE_REQUEST 该请求号已被其他用户使用：本次提交未保存，请重新提交");
    const HttpReply own = client().send_as(admin, "POST", "/api/documents", body.dump());
    EXPECT_EQ(own.json()["repeated"], true) << own.body;
    EXPECT_EQ(one("SELECT count(*) FROM doc_header"), "1");
}

namespace {

json purchase(bool draft) {
    return {{"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"partner_id", 1},
            {"lines", {{{"item_id", 1}, {"qty", "2"}, {"price_cents", 100}}}}, {"save_as_draft", draft}};
}

}  // namespace

// What a repeat gets and what the state route says of the same id are one answer: the
// record as it is now, a record gone, a write a restore undid.
TEST_F(RequestJournalRoutes, ARepeatAndTheStateRouteSayWhatBecameOfTheRecordSince) {
    seed_document_world(db());
    const json deleted = send(admin, "POST", "/api/documents", purchase(true), "deleted-draft").json();
    const std::string deleted_path = "/api/documents/" + std::to_string(deleted["id"].get<std::int64_t>());
    ASSERT_EQ(client().send_as(admin, "DELETE", deleted_path + "?version=" + std::to_string(deleted["version"].get<int>())).status, 200);

    const json voided = send(admin, "POST", "/api/documents", purchase(true), "approved-draft").json();
    const std::string voided_path = "/api/documents/" + std::to_string(voided["id"].get<std::int64_t>());
    const HttpReply approved = send(admin, "POST", voided_path + "/approve", {{"version", voided["version"]}}, "approve-1");
    ASSERT_EQ(approved.status, 200) << approved.body;
    ASSERT_EQ(client().send_as(admin, "POST", voided_path + "/reverse", json{{"version", approved.json()["version"]}}.dump()).status, 200);

    const json undone = send(admin, "POST", "/api/documents", purchase(false), "undone-1").json();
    exec("UPDATE request_journal SET undone_backup = 'app-20250301-120000-manual.db', "
         "undone_at = '2025-03-08 09:30:00' WHERE request_id = 'undone-1';");

    const std::string gone_message = "该请求此前已保存为 " + deleted["doc_no"].get<std::string>() +
                                     "，但该记录此后已被删除：本次提交未保存，请核对后重新提交";
    const struct {
        std::string id, method, path;
        json body;
        int status;
        std::string expect;  // the code of a refusal, else the status now
    } cases[] = {
        {"deleted-draft", "POST", "/api/documents", purchase(true), 409, "REQUEST_RECORD_GONE"},
        {"approved-draft", "POST", "/api/documents", purchase(true), 200, "VOIDED"},
        {"approve-1", "POST", voided_path + "/approve", {{"version", voided["version"]}}, 200, "VOIDED"},
        {"undone-1", "POST", "/api/documents", purchase(false), 409, "REQUEST_UNDONE_BY_RESTORE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const HttpReply repeat = send(admin, c.method, c.path, c.body, c.id);
        EXPECT_EQ(repeat.status, c.status) << repeat.body;
        const json body = repeat.json();
        EXPECT_EQ(body.value(c.status == 200 ? "status" : "code", std::string()), c.expect);
        EXPECT_EQ(state(admin, c.id), json({{"state", "done"}, {"status", c.status}, {"answer", body}}));
    }
    EXPECT_EQ(send(admin, "POST", "/api/documents", purchase(true), "deleted-draft").json()["message"], gone_message);
    // Approval under the deleted draft's id: the draft is gone, whatever else differs.
    EXPECT_EQ(send(admin, "POST", "/api/documents", purchase(false), "deleted-draft").error(),
              "409 REQUEST_RECORD_GONE " + gone_message);
    const json undone_repeat = send(admin, "POST", "/api/documents", purchase(false), "undone-1").json();
    EXPECT_EQ(undone_repeat["message"], "该请求此前已保存，但之后数据库已恢复到备份「app-20250301-120000-manual.db」"
                                        "（2025-03-08 09:30:00），该提交的内容已不在数据库中：本次提交未保存，请核对后重新提交");
    EXPECT_EQ(undone_repeat["backup"], "app-20250301-120000-manual.db");
    EXPECT_EQ(undone_repeat["restored_at"], "2025-03-08 09:30:00");
    // Nothing was written by any of them: one document deleted, one voided with its reversal, one approved.
    EXPECT_EQ(one("SELECT count(*) FROM doc_header WHERE id <> " + std::to_string(undone["id"].get<std::int64_t>())), "1");
}

// A change or an approval of a document keeps what finds the document, not the document:
// its repeat reads it as it is now, lines and all, beside the version the approval made.
TEST_F(RequestJournalRoutes, ADocumentsApprovalKeepsItsIdAndItsRepeatReadsTheDocumentNow) {
    seed_document_world(db());
    json body = purchase(true);
    for (int i = 0; i < 19; ++i) body["lines"].push_back({{"item_id", 1}, {"qty", "1"}, {"price_cents", 100 + i}});
    const json draft = send(admin, "POST", "/api/documents", body, "big-draft").json();
    const std::string path = "/api/documents/" + std::to_string(draft["id"].get<std::int64_t>());
    const HttpReply approved = send(admin, "POST", path + "/approve", {{"version", draft["version"]}}, "approve-big");
    ASSERT_EQ(approved.status, 200) << approved.body;
    ASSERT_EQ(approved.json()["lines"].size(), 20u);
    EXPECT_LT(std::stoi(one("SELECT length(answer) FROM request_journal WHERE request_id = 'approve-big'")), 80);

    ASSERT_EQ(client().send_as(admin, "POST", path + "/reverse", json{{"version", approved.json()["version"]}}.dump()).status, 200);
    const HttpReply repeat = send(admin, "POST", path + "/approve", {{"version", draft["version"]}}, "approve-big");
    EXPECT_EQ(repeat.status, 200);
    json expected = client().send_as(admin, "GET", path).json();
    expected["repeated"] = true;
    expected["written_version"] = approved.json()["version"];
    EXPECT_EQ(repeat.json(), expected);
    EXPECT_EQ(repeat.json()["status"], "VOIDED");
    EXPECT_EQ(repeat.json()["lines"].size(), 20u);
}

namespace {

class RequestJournalSecrets : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }
    HttpReply send(const std::string& method, const std::string& path, const json& body, const std::string& id) {
        return client().send_as(admin, method, path, body.dump(), {{"X-Request-Id", id}});
    }
    fs::path data_dir() { return mdb.path().parent_path(); }
    std::string key() { return read_file(data_dir() / kJournalKeyFileName); }
    std::string one(const std::string& sql) { return sql_rows(db(), sql).at(0); }
};

// The unkeyed SHA-256 of a request's content, as the journal once kept it.
std::string plain_digest(const std::string& method, const std::string& path, const json& body) {
    return sha256_hex(sha256(method + "\n" + path + "\n\n" + json_text(body)));
}

const json kRemember = {{"enabled", true}};
const json kNewUser = {{"username", "clerk"}, {"display_name", "店员"}, {"role", "operator"}, {"active", true},
                       {"password", "guess-me-1"}};

}  // namespace

TEST_F(RequestJournalSecrets, NeitherTheDatabaseNorABackupHoldsACredentialOrADigestAGuessCanBeTested) {
    const HttpReply issued = send("PUT", "/api/local/remember/setting", kRemember, "remember-1");
    ASSERT_EQ(issued.status, 200) << issued.body;
    const std::string token = issued.json()["remember_token"];
    ASSERT_EQ(token.size(), 64u);
    const HttpReply repeat = send("PUT", "/api/local/remember/setting", kRemember, "remember-1");
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.json(), json({{"ok", true}, {"enabled", true}, {"expires_at", issued.json()["expires_at"]},
                                   {"repeated", true}}));
    ASSERT_EQ(send("POST", "/api/users", kNewUser, "user-1").status, 200);

    const BackupResult backup = backup_database(db(), data_dir() / "backups", "manual");
    const std::string key_text = key();
    const std::string plain_hex = plain_digest("POST", "/api/users", kNewUser);
    for (const fs::path& file : {mdb.path(), fs::path(mdb.path().string() + "-wal"), backup.path}) {
        SCOPED_TRACE(file.string());
        const std::string bytes = fs::exists(file) ? read_file(file) : std::string();
        EXPECT_EQ(bytes.find(token), std::string::npos);
        EXPECT_EQ(bytes.find(plain_hex), std::string::npos);
        EXPECT_EQ(bytes.find(key_text), std::string::npos);
    }
    // The digest kept is testable only with the key of the data folder, which no backup holds.
    EXPECT_EQ(one("SELECT digest FROM request_journal WHERE request_id = 'user-1'"),
              keyed_digest(key(), plain_digest("POST", "/api/users", kNewUser)));
    EXPECT_EQ(key_text.size(), 64u);
#ifndef _WIN32
    EXPECT_EQ(fs::status(data_dir() / kJournalKeyFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(RequestJournalSecrets, RowsKeptBeforeAreCleanedAndTheirRepeatsStillMatch) {
    const HttpReply issued = send("PUT", "/api/local/remember/setting", kRemember, "remember-1");
    ASSERT_EQ(issued.status, 200);
    ASSERT_EQ(send("POST", "/api/users", kNewUser, "user-1").status, 200);
    // As an older server kept them: the plain digest, the answer with its token.
    exec("UPDATE request_journal SET digest = '" + plain_digest("PUT", "/api/local/remember/setting", kRemember) +
         "', answer = '" + issued.body + "' WHERE request_id = 'remember-1';");
    exec("UPDATE request_journal SET digest = '" + plain_digest("POST", "/api/users", kNewUser) +
         "' WHERE request_id = 'user-1';");

    EXPECT_EQ(clean_request_journal(db(), key()), 2);
    EXPECT_EQ(clean_request_journal(db(), key()), 0);
    EXPECT_EQ(one("SELECT count(*) FROM request_journal WHERE length(digest) = 32 AND answer NOT LIKE '%remember_token%'"), "2");
    const HttpReply repeat = send("PUT", "/api/local/remember/setting", kRemember, "remember-1");
    EXPECT_EQ(repeat.status, 200) << repeat.body;
    EXPECT_EQ(repeat.json().count("remember_token"), 0u);
    EXPECT_EQ(send("POST", "/api/users", kNewUser, "user-1").json()["repeated"], true);
    EXPECT_EQ(one("SELECT count(*) FROM app_user WHERE username = 'clerk'"), "1");
}

// The first start of this version cleans a journal in the form the release before left it
// (schema version 45: no partial index, no undone marks) before its pre-migration backup.
TEST(RequestJournalCleaning, AJournalInTheOlderFormIsCleanedBeforeMigratingAndTheTokensItHeldAreForgotten) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    migrate_up_to(db, 44);
    EXPECT_EQ(clean_request_journal(db, "key"), 0);  // no journal yet
    migrate_up_to(db, 45);
    const auto now = std::chrono::system_clock::now();
    // The journal holds the token of an earlier issue, and the one issued since that it
    // holds too; a third, issued after both, it never saw.
    const std::string replaced = issue_local_remember_token(db, 1, "admin", now).token;
    const IssuedRememberToken issued = issue_local_remember_token(db, 1, "admin", now);
    const auto plant = [&](const std::string& id, const std::string& token) {
        const json answer = {{"ok", true}, {"enabled", true}, {"remember_token", token}, {"csrf", "c"}};
        sql_write(db, "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) "
                      "VALUES ('" + id + "', 1, '" + sha256_hex(sha256(id)) + "', 'PUT', '/api/local/remember/setting', 200, '" +
                      answer.dump() + "', '2026-01-01 00:00:00');");
    };
    plant("remember-1", replaced);
    plant("remember-2", issued.token);
    const auto admits = [&](const std::string& token) {
        std::string error;
        return validate_local_remember_token(db, token, now, &error);
    };
    ASSERT_TRUE(admits(issued.token));

    EXPECT_EQ(clean_request_journal(db, "key"), 2);
    EXPECT_FALSE(admits(issued.token));
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM audit_log WHERE action = 'remember_clear' AND actor = 'system'").at(0), "1");
    // A start killed after the cleaning meets a clean journal at the next, and so does the
    // cleaning after migrating; only a token the journal never held admits.
    EXPECT_EQ(clean_request_journal(db, "key"), 0);
    const std::string kept = issue_local_remember_token(db, 1, "admin", now).token;
    migrate(db);
    EXPECT_EQ(clean_request_journal(db, "key"), 0);
    EXPECT_TRUE(admits(kept));
    EXPECT_EQ(sql_rows(db, "SELECT digest FROM request_journal WHERE request_id = 'remember-1'").at(0),
              keyed_digest("key", sha256_hex(sha256("remember-1"))));
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM request_journal WHERE answer LIKE '%remember_token%' OR answer LIKE '%csrf%'").at(0),
              "0");
}

namespace {

// A pruner over the fixture's database on clocks the test moves.
class RequestJournalPruning : public ServerFixture {
protected:
    void SetUp() override {
        start_server("server");
        const std::string old_at = local_text(real_now - std::chrono::hours(24 * 400));
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
             "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) "
             "SELECT 'old-' || i, 1, '', 'POST', '/api/units', 200, '{}', '" + old_at + "' FROM n;");
        exec("INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) "
             "VALUES ('new', 1, '', 'POST', '/api/units', 200, '{}', '" + local_text(real_now) + "');");
    }
    // Moves both clocks as time passing does.
    void pass(std::chrono::hours h) { wall += h, steady += h; }
    std::int64_t kept() { return std::stoll(sql_rows(db(), "SELECT count(*) FROM request_journal").at(0)); }

    const std::chrono::system_clock::time_point real_now = std::chrono::system_clock::now();
    std::chrono::system_clock::time_point wall = real_now;
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    HttpClocks clocks{[this] { return steady; }, [this] { return wall; }};
};

}  // namespace

TEST_F(RequestJournalPruning, IdsPastTheKeptDaysGoInBatchesWhileTheClockIsConsistent) {
    RequestJournalPruner pruner(db(), clocks);
    EXPECT_EQ(pruner.run_round(), 1200);
    EXPECT_EQ(kept(), 1);
    pass(std::chrono::hours(1));
    EXPECT_EQ(pruner.run_round(), 0);
}

namespace {

using std::chrono::days;
using std::chrono::hours;

// One step of a schedule: a start after a stop, or a run of the same process, of `passed`
// (true time), the wall clock moved by `set` besides; then a round. After every round no
// id younger than the kept days is gone; after one marked `due_gone`, no id older than the
// kept days and the day's margin is left.
struct Step {
    enum Kind { kStart, kRun } kind;
    hours passed;
    hours set;
    bool due_gone;
};

struct Schedule {
    const char* name;
    hours last_round_ago;  // the time the last round trusted, before the first step
    std::vector<Step> steps;
};

std::vector<Step> days_of(int count, hours running, bool due_gone) {
    std::vector<Step> steps;
    for (int day = 0; day < count; ++day) {
        steps.push_back({Step::kRun, running, hours(0), due_gone});
        steps.push_back({Step::kStart, hours(24) - running, hours(0), due_gone});
    }
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(RequestJournalPruning, IdsPastTheKeptDaysGoAfterAnyStopAndNoClockSetAheadOrBackRemovesAYoungOne) {
    const hours year = days(365);
    const std::vector<Schedule> schedules = {
        {"a weekend's stop", hours(62), {{Step::kStart, hours(0), hours(0), true}}},
        {"three weeks' holiday", days(21), {{Step::kStart, hours(0), hours(0), true}, {Step::kRun, hours(1), hours(0), true}}},
        {"a restored backup or a stop of two months, then a few hours a day", days(60),
         std::vector<Step>{{Step::kStart, hours(0), hours(0), true}} + days_of(4, hours(3), true)},
        {"the clock 20 hours ahead after a night's stop", hours(14), {{Step::kStart, hours(0), hours(20), true}}},
        {"the clock a year ahead after a night, a few hours a day for a week, a whole day's run, then put right",
         hours(14),
         std::vector<Step>{{Step::kStart, hours(0), year, false}} + days_of(7, hours(4), false) +
             std::vector<Step>{{Step::kRun, hours(24), hours(0), false}, {Step::kRun, hours(1), -year, true}}},
        {"the clock set a year ahead while running, then put right at the next start", hours(1),
         {{Step::kStart, hours(0), hours(0), true},
          {Step::kRun, hours(2), year, false},
          {Step::kRun, hours(20), hours(0), false},
          {Step::kStart, hours(12), -year, true}}},
        {"the clock set back a year for a few days, then put right", hours(14),
         std::vector<Step>{{Step::kStart, hours(0), -year, false}} + days_of(3, hours(5), false) +
             std::vector<Step>{{Step::kStart, hours(0), year, true}}},
    };
    for (const Schedule& schedule : schedules) {
        SCOPED_TRACE(schedule.name);
        const auto start = std::chrono::system_clock::now();
        // Ids 400 days old, one a day from 380 to 350 days old, one 365 and a half days old, one new.
        std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> planted;
        for (int i = 0; i < 300; ++i) planted.emplace_back("old-" + std::to_string(i), start - days(400));
        for (int d = 350; d <= 380; ++d) planted.emplace_back("day-" + std::to_string(d), start - days(d));
        planted.emplace_back("near", start - days(365) - hours(12));
        planted.emplace_back("new", start);
        exec("DELETE FROM request_journal; DELETE FROM request_journal_clock;");
        for (const auto& [id, at] : planted) {
            exec("INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) "
                 "VALUES ('" + id + "', 1, '', 'POST', '/api/units', 200, '{}', '" + local_text(at) + "');");
        }
        exec("INSERT INTO request_journal_clock (id, trusted_at) VALUES (1, '" +
             local_text(start - schedule.last_round_ago) + "');");
        auto now = start;  // the true time
        wall = start;
        std::optional<RequestJournalPruner> pruner;
        int round = 0;
        for (const Step& step : schedule.steps) {
            SCOPED_TRACE("round " + std::to_string(++round));
            now += step.passed;
            wall += step.passed + step.set;
            steady += step.passed;
            if (step.kind == Step::kStart || !pruner) pruner.emplace(db(), clocks);
            ASSERT_TRUE(pruner->run_round().has_value());
            const auto rows = sql_rows(db(), "SELECT request_id FROM request_journal");
            const std::set<std::string> kept(rows.begin(), rows.end());
            for (const auto& [id, at] : planted) {
                if (at >= now - days(RequestJournal::kKeptDays)) {
                    EXPECT_TRUE(kept.count(id)) << id << " is young";
                }
                if (step.due_gone && at < now - days(RequestJournal::kKeptDays + 1)) {
                    EXPECT_FALSE(kept.count(id)) << id << " is due";
                }
            }
        }
    }
}

// Writes sent while the server's wall clock reads `back` behind the true time, the prune's
// last round `stop` before them (a start under a clock set back, as a machine whose clock
// lost its battery has) or no round ever (a new shop, a server never up long enough for
// one), then starts of a pruner whose clock is right: the ids answer and their repeats book
// nothing from the first such round, they live the kept days from their true time, and go
// once those and the margin are past.
TEST_F(RequestJournalRoutes, IdsWrittenUnderAClockSetBackLiveTheKeptDaysFromTheirTrueTime) {
    using std::chrono::days;
    using std::chrono::hours;
    using std::chrono::minutes;
    const struct {
        const char* name;
        std::optional<std::chrono::system_clock::duration> stop;
        days back;
        std::optional<std::chrono::system_clock::duration> earlier_work;  // before the writes, by the true time
    } cases[] = {
        {"a year behind at a start an hour after the last round", hours(1), days(400), std::nullopt},
        {"a year behind at a start after a stop of 100 days", days(100), days(400), std::nullopt},
        {"a day behind after a night's stop", hours(12), days(1), std::nullopt},
        {"a year behind before any round, from the first write of a new database", std::nullopt, days(400), std::nullopt},
        {"a year behind before any round, the shop's last work an hour before", std::nullopt, days(400), hours(1)},
    };
    seed_document_world(db());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto truth = clock.wall() + c.back;  // the true time of the writes
        exec("DELETE FROM request_journal_clock; DELETE FROM request_journal;");
        if (c.stop) {
            exec("INSERT INTO request_journal_clock (id, trusted_at, wall_at) VALUES (1, '" + local_text(truth - *c.stop) +
                 "', '" + local_text(truth - *c.stop) + "');");
        }
        if (c.earlier_work) {
            exec("INSERT INTO audit_log (at, actor, action, entity) VALUES ('" + local_text(truth - *c.earlier_work) +
                 "', 'admin', 'create', 'unit');");
        }
        const std::string code = "back-" + std::to_string(++n);
        const auto documents = [&] { return one("SELECT count(*) FROM doc_header"); };
        const std::string documents_before = documents();
        const std::vector<std::pair<std::string, json>> units = {
            {code + "-a", {{"code", code + "a"}, {"name", "箱"}}}, {code + "-b", {{"code", code + "b"}, {"name", "盒"}}}};
        for (const auto& [id, unit] : units) ASSERT_EQ(send(admin, "POST", "/api/units", unit, id).status, 200);
        const std::string receipt = code + "-receipt";
        ASSERT_EQ(send(admin, "POST", "/api/documents", purchase(false), receipt).status, 200);
        std::vector<std::string> ids = {receipt};
        for (const auto& [id, unit] : units) ids.push_back(id);

        auto wall = truth + minutes(10);
        auto steady = std::chrono::steady_clock::now();
        const HttpClocks right{[&] { return steady; }, [&] { return wall; }};
        const auto start_at = [&](std::chrono::system_clock::time_point at) {
            steady += at - wall;
            wall = at;
            ASSERT_TRUE(RequestJournalPruner(db(), right).run_round().has_value());
        };
        start_at(wall);
        for (const std::string& id : ids) EXPECT_EQ(state(admin, id)["state"], "done") << id;
        for (const auto& [id, unit] : units) {
            const HttpReply repeat = send(admin, "POST", "/api/units", unit, id);
            EXPECT_EQ(repeat.status, 200) << repeat.body;
            EXPECT_EQ(repeat.header("X-Request-Repeated"), "1") << id;
            EXPECT_EQ(one("SELECT count(*) FROM unit WHERE code = '" + unit["code"].get<std::string>() + "'"), "1");
        }
        const HttpReply again = send(admin, "POST", "/api/documents", purchase(false), receipt);
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(again.header("X-Request-Repeated"), "1");
        EXPECT_EQ(std::stoi(documents()), std::stoi(documents_before) + 1) << "the receipt booked once";
        for (const int d : {100, 200, 300, RequestJournal::kKeptDays}) {
            SCOPED_TRACE("a start " + std::to_string(d) + " days after the writes");
            start_at(truth + days(d));
            for (const std::string& id : ids) EXPECT_EQ(state(admin, id)["state"], "done") << id;
        }
        start_at(truth + days(RequestJournal::kKeptDays + 2));
        for (const std::string& id : ids) EXPECT_EQ(state(admin, id)["state"], "unknown") << id;
    }
}

// Ids an older release stamped under a clock set back read older than the ids written
// before them: the upgrade gives them those ids' time and the first round with the clock
// right stamps them anew. Ids carried in by a restore keep their own time.
TEST(RequestJournalUpgrade, IdsAnOlderReleaseStampedUnderAClockSetBackAreKeptFromTheClockPutRight) {
    using std::chrono::days;
    using std::chrono::minutes;
    TempDir dir;
    Db db(dir / "app.db", 1);
    migrate_up_to(db, 47);
    const auto now = std::chrono::system_clock::now();
    const auto plant = [&](const std::string& id, std::chrono::system_clock::time_point at, const std::string& undone) {
        sql_write(db, "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at, "
                      "undone_backup) VALUES ('" + id + "', 1, '', 'POST', '/api/units', 200, '{}', '" + local_text(at) +
                          "', " + (undone.empty() ? "NULL" : "'" + undone + "'") + ");");
    };
    plant("before", now - minutes(30), "");
    plant("carried", now - days(300), "app-1.db");
    plant("behind-1", now - days(400), "");
    plant("behind-2", now - days(400) + minutes(1), "");
    sql_write(db, "INSERT INTO request_journal_clock (id, trusted_at, wall_at) VALUES (1, '" + local_text(now - minutes(20)) +
                      "', '" + local_text(now - minutes(20)) + "');");
    migrate(db);
    const auto stamp = [&](const std::string& id) {
        return sql_rows(db, "SELECT created_at FROM request_journal WHERE request_id = '" + id + "'");
    };
    EXPECT_EQ(stamp("carried"), std::vector<std::string>{local_text(now - days(300))});

    auto wall = now + minutes(5);
    auto steady = std::chrono::steady_clock::now();
    const HttpClocks right{[&] { return steady; }, [&] { return wall; }};
    ASSERT_TRUE(RequestJournalPruner(db, right).run_round().has_value());
    for (const char* id : {"behind-1", "behind-2"}) EXPECT_EQ(stamp(id), std::vector<std::string>{local_text(wall)}) << id;
    for (const int d : {100, 100, 100, RequestJournal::kKeptDays - 300}) {
        steady += days(d);
        wall += days(d);
        ASSERT_TRUE(RequestJournalPruner(db, right).run_round().has_value());
    }
    EXPECT_EQ(sql_rows(db, "SELECT request_id FROM request_journal ORDER BY request_id"),
              (std::vector<std::string>{"before", "behind-1", "behind-2"}));
}
