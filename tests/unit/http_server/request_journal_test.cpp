// The request journal through the real HTTP server: a write sent again under its request id
// after its answer was lost gets the first answer and writes nothing, whatever happened
// since (another user's put-back, the user's own new password, a draft approved); other
// content or another user under the id is refused; what became of an id can be asked.
#include "support/document_seed.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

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
    json state(const SessionCookie& who, const std::string& request_id) {
        return client().send_as(who, "GET", "/api/requests/" + request_id).json();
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
    EXPECT_EQ(send(other, "POST", "/api/units", {{"code", "BOX"}, {"name", "箱"}}, "unit-1").error(),
              "409 DUPLICATE_REQUEST 该请求号已被其他用户使用：本次提交未保存，请重新提交");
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
    EXPECT_EQ(done["answer"], made.json());
    EXPECT_EQ(state(other, "unit-1"), json({{"state", "unknown"}}));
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
