// The user routes through the request gate: what an administrator can do to accounts,
// what the built-in administrator is protected from, who may use the routes, and that no
// password hash or must-change flag ever leaves the server.
#include "support/server_fixture.h"

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

// Gives each test a running network-mode server and a signed-in administrator. The server has to
// start before the session is made.
class UserRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("server");
        admin = admin_session();
    }
    // Hides the fixture's function of the same name so that tests can pass JSON directly. Leaving
    // out the body means null, which is sent as an empty body and not as the text "null".
    HttpReply as_admin(const std::string& method, const std::string& path, const json& body = json()) {
        // The qualified name is needed: a plain as_admin would find this function again, turn the
        // string back into JSON and call itself without end.
        return ServerFixture::as_admin(method, path, body.is_null() ? "" : body.dump());
    }
};

// In alphabetical order, because the JSON library's default object type iterates its keys sorted.
// The comparison is exact, so an extra field in an answer fails the test just as a missing one
// does.
const std::vector<std::string> kUserKeys = {"active", "created_at", "display_name", "id", "role", "updated_at", "username"};

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

}  // namespace

TEST_F(UserRoutes, AnAdministratorCreatesListsChangesAndDeletesUsers) {
    const auto created = as_admin("POST", "/api/users",
                                  {{"username", "clerk"}, {"display_name", "店员"}, {"role", "operator"},
                                   {"password", "password-1"}});
    // Later steps need the new user's id, so a failed creation ends the test here and prints the
    // server's answer.
    ASSERT_EQ(created.status, 200) << created.body;
    const json clerk = created.json();
    EXPECT_EQ(keys_of(clerk), kUserKeys);
    EXPECT_EQ(clerk["username"], "clerk");
    EXPECT_EQ(clerk["display_name"], "店员");
    EXPECT_EQ(clerk["role"], "operator");
    EXPECT_EQ(clerk["active"], true);
    const std::string id = std::to_string(clerk["id"].get<std::int64_t>());
    EXPECT_EQ(mdb.query_text("SELECT created_by FROM app_user WHERE username = 'clerk';"), "admin");

    // The name is taken by the user created above; the different password plays no part in the
    // conflict.
    EXPECT_EQ(as_admin("POST", "/api/users", {{"username", "clerk"}, {"password", "password-2"}}).error(),
              "409 DUPLICATE_CODE 用户名已存在: clerk");

    // A change replaces every field: no "role" makes a viewer, no "active" an active user.
    const auto changed = as_admin("PUT", "/api/users/" + id, {{"username", "clerk"}, {"display_name", "收银"}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json()["role"], "viewer");
    EXPECT_EQ(changed.json()["display_name"], "收银");
    // Because a change replaces every field, a body with only "active" counts as one without a
    // username and is refused.
    EXPECT_EQ(as_admin("PUT", "/api/users/" + id, {{"active", false}}).error(), "400 INVALID_INPUT 用户名不能为空");

    const json list = as_admin("GET", "/api/users").json();
    // Must hold before the elements are read, since indexing a const array past its end is
    // undefined.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["username"], "admin");
    EXPECT_EQ(list[1]["id"], clerk["id"]);
    for (const auto& user : list) EXPECT_EQ(keys_of(user), kUserKeys);

    EXPECT_EQ(as_admin("DELETE", "/api/users/" + id).body, R"({"ok":true})");
    // A deleted user is gone for a second delete too, which gets 404 and not another ok.
    EXPECT_EQ(as_admin("DELETE", "/api/users/" + id).error(), "404 NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(as_admin("GET", "/api/users").json().size(), 1u);
}

TEST_F(UserRoutes, BodiesAreCheckedBeforeAnythingIsWritten) {
    EXPECT_EQ(as_admin("POST", "/api/users").error(), "400 INVALID_INPUT 用户名不能为空");
    EXPECT_EQ(as_admin("POST", "/api/users", {{"username", "clerk"}}).error(),
              "400 INVALID_PASSWORD 口令长度应为 8–128 个字符");
    // This body has no password either, yet the role is what gets reported: the role is checked
    // before the password.
    EXPECT_EQ(as_admin("POST", "/api/users", {{"username", "clerk"}, {"role", "boss"}}).error(),
              "400 INVALID_ROLE 角色不存在: boss");
    // Values of the wrong JSON type, as opposed to missing ones: a null name, a number for a flag,
    // and an array where an object belongs. The body is printed on failure to tell the three
    // apart.
    for (const std::string& body : {std::string(R"({"username":null})"), std::string(R"({"username":"x","active":1})"),
                                    std::string("[]")}) {
        EXPECT_EQ(client().send_as(admin, "POST", "/api/users", body).status, 500) << body;
    }
    // Twenty nines are all digits but exceed the largest 64-bit signed integer, which has nineteen
    // digits. The next two lines cover an id that is not a number and one that no user has.
    EXPECT_EQ(as_admin("PUT", "/api/users/" + std::string(20, '9'), {{"username", "x"}}).status, 500);
    EXPECT_EQ(as_admin("PUT", "/api/users/abc", {{"username", "x"}}).status, 404);
    EXPECT_EQ(as_admin("PUT", "/api/users/424242", {{"username", "x"}}).error(), "404 NOT_FOUND 用户不存在或已删除");
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM app_user;"), 1);
    // Counts every audit row, so neither the refused requests nor the fixture's own sign-in may
    // have written one.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log;"), 0);
}

TEST_F(UserRoutes, TheBuiltInAdministratorCannotBeDemotedRenamedDeactivatedOrDeleted) {
    // A complete and acceptable body. Each variant below alters exactly one field of it, so each
    // refusal can be traced to that field.
    const json admin_body = {{"username", "admin"}, {"display_name", "老板"}, {"role", "admin"}, {"active", true}};
    json demoted = admin_body;
    demoted["role"] = "operator";
    json renamed = admin_body;
    renamed["username"] = "owner";
    json deactivated = admin_body;
    deactivated["active"] = false;
    EXPECT_EQ(as_admin("PUT", "/api/users/1", demoted).error(), "400 USER_PROTECTED 内置管理员不能改角色");
    EXPECT_EQ(as_admin("PUT", "/api/users/1", renamed).error(), "400 USER_PROTECTED 内置管理员不能改用户名");
    EXPECT_EQ(as_admin("PUT", "/api/users/1", deactivated).error(), "400 USER_PROTECTED 内置管理员不能停用");
    EXPECT_EQ(as_admin("DELETE", "/api/users/1").error(), "400 USER_PROTECTED 内置管理员不能删除");
    EXPECT_EQ(mdb.query_text("SELECT username || '|' || status || '|' || is_deleted FROM app_user WHERE id = 1;"),
              "admin|1|0");
    // The unaltered body goes through, which shows that the display name of the built-in
    // administrator may still change.
    EXPECT_EQ(as_admin("PUT", "/api/users/1", admin_body).json()["display_name"], "老板");
}

TEST_F(UserRoutes, OnlyRolesWithTheUserPermissionsMayUseThem) {
    const auto operator_session = session_of("clerk", "operator");
    auto c = client();
    EXPECT_EQ(c.send_as(operator_session, "GET", "/api/users").error(), "403 FORBIDDEN 没有权限执行该操作: user.read");
    EXPECT_EQ(c.send_as(operator_session, "POST", "/api/users", R"({"username":"x","password":"password-1"})").error(),
              "403 FORBIDDEN 没有权限执行该操作: user.write");
    // User 1 is protected from deletion as well, but the operator gets the permission error: the
    // role is checked before the account.
    EXPECT_EQ(c.send_as(operator_session, "DELETE", "/api/users/1").error(),
              "403 FORBIDDEN 没有权限执行该操作: user.write");
    EXPECT_EQ(c.get("/api/users").status, 401);
}

TEST_F(UserRoutes, DeactivatingAUserEndsItsSessionsAndAResetForcesAChange) {
    const std::int64_t id = add_user(db(), "clerk", "operator");
    // Signed in before the deactivation, so there is a live session for it to end.
    const auto session = sign_in(db(), id);
    const std::string path = "/api/users/" + std::to_string(id);
    const json body = {{"username", "clerk"}, {"role", "operator"}, {"active", false}};
    EXPECT_EQ(as_admin("PUT", path, body).json()["active"], false);
    EXPECT_EQ(client().send_as(session, "GET", "/api/me").status, 401);
    // The session's row is removed and not merely refused, so activating the user again below does
    // not revive it.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM app_session WHERE user_id = " + std::to_string(id) + ";"), 0);

    // Built on the full body because a change replaces every field: leaving out the role would
    // turn the operator into a viewer.
    json reset = body;
    reset["active"] = true;
    reset["password"] = "password-1";
    const json answer = as_admin("PUT", path, reset).json();
    EXPECT_EQ(keys_of(answer), kUserKeys);
    // The answer to the change does not show the flag, as its keys are checked just above, so a
    // login with the new password is what reveals it.
    EXPECT_EQ(login("clerk", "password-1").json()["must_change_password"], true);
}
