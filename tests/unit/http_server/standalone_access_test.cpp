// Standalone entry beyond the launch link: setting or declining the local password, and
// remember-me tokens, on a real server. Both local-password routes need the live launch
// token or an admin session with its CSRF token; remember-me tokens are only ever made for
// the built-in administrator.
#include "support/server_fixture.h"

#include "core/token.h"

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

// A launch token of 64 characters, known in advance so that tests can send it or vary it.
const std::string kAccessToken = std::string(48, '1') + std::string(16, 'a');
// Both local-password routes give this same answer whatever the reason: no token, a wrong, spent
// or expired one, or a session without authority.
const std::string kUnauthorized = "401 UNAUTHORIZED 访问凭据无效或已过期";

// Runs the server in "local" mode with a known launch token. Most tests bring the database into a
// state first, then call the routes without a session through post(), and finally read
// app_setting, local_remember_token or audit_log directly to see what was kept.
class Standalone : public ServerFixture {
protected:
    void SetUp() override { start_server("local", kAccessToken); }

    // Sends no session of its own. Whatever authority a request has stands in the body or headers
    // a test passes in.
    HttpReply post(const std::string& path, const json& body, httplib::Headers headers = {}) {
        return client().post(path, body.dump(), std::move(headers));
    }
    // Read from the health route without signing in, as the gate's state has to be known before
    // anyone can enter.
    json gate() { return client().get("/api/health").json()["local_gate"]; }
    // Three states matter: "<no row>" while nothing has been chosen, "1" with the password on, and
    // "0" after declining it or switching it off.
    std::string choice() {
        return mdb.query_text("SELECT value FROM app_setting WHERE key = 'local_password_enabled';");
    }
    // A single item row. Tests that expect the prompt for a local password plant it first.
    void plant_business_data() {
        exec("INSERT INTO item (code, name, created_at, updated_at) VALUES ('A1', '可乐', '2025-01-01 00:00:00', "
             "'2025-01-01 00:00:00');");
    }
    // The local password on, with "owner-password" for "admin".
    void guard_with_local_password() {
        // The password goes on user 1, the built-in administrator, and the setting below turns the
        // gate on. Both are written straight to the database, so no launch token is used and no
        // route runs.
        plant_password(db(), 1, "owner-password");
        exec("INSERT INTO app_setting (key, value, updated_at) VALUES ('local_password_enabled', '1', '');");
    }
    HttpReply remember_login(const std::string& username, const std::string& password) {
        return login(username, password, {{"remember", true}});
    }
    // The remember-me token is the whole credential here: no cookie, password or launch token goes
    // with it.
    HttpReply use_remember(const std::string& token) { return post("/api/local/remember", {{"token", token}}); }
    std::int64_t remember_rows() { return mdb.query_int("SELECT COUNT(*) FROM local_remember_token;"); }
};

// Runs the server in "server" mode, with no launch token, to show how the standalone routes answer
// there.
class NetworkMode : public ServerFixture {
protected:
    void SetUp() override { start_server("server"); }
};

}  // namespace

TEST_F(Standalone, SettingTheLocalPasswordWithTheLaunchTokenTurnsTheGateOn) {
    plant_business_data();
    EXPECT_EQ(gate()["prompt_set_password"], true);
    // Opened before the password is set, so the test can show further down that setting it ends
    // sessions that already exist.
    const auto admin = admin_session();

    // Seven characters, one short of the minimum. The refusal must leave the choice open and the
    // launch token usable for the next attempt.
    EXPECT_EQ(post("/api/local/password", {{"password", "1234567"}, {"token", kAccessToken}}).error(),
              "400 INVALID_PASSWORD 口令长度应为 8–128 个字符");
    EXPECT_EQ(choice(), "<no row>");

    const auto reply = post("/api/local/password", {{"password", "owner-password"}, {"token", kAccessToken}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"ok":true})");
    // Setting the password signs nobody in; the owner still has to log in with it.
    EXPECT_EQ(reply.header("Set-Cookie"), "");
    EXPECT_EQ(choice(), "1");
    // The 27 characters cover the algorithm, version and cost parameters and stop before the salt,
    // which differs from hash to hash.
    EXPECT_EQ(mdb.query_text("SELECT must_change_password || '|' || substr(password_hash, 1, 27) FROM app_user "
                             "WHERE id = 1;"),
              "0|$argon2id$v=19$m=8,t=1,p=1$");
    EXPECT_EQ(client().send_as(admin, "GET", "/api/me").status, 401);  // the administrator's sessions ended
    EXPECT_EQ(gate(), json({{"password_required", true}, {"prompt_set_password", false}, {"remember_enabled", true}}));

    // The token that was just accepted for setting the password no longer opens a session by
    // itself. The answer is 403 with its own code, so a client can tell that a password is wanted.
    EXPECT_EQ(post("/api/session", {{"token", kAccessToken}}).error(), "403 LOCAL_PASSWORD_REQUIRED 已设置本机口令，请先输入口令");
    // A password that is set cannot be replaced through this route. The login below still works
    // with the first one.
    EXPECT_EQ(post("/api/local/password", {{"password", "other-password"}, {"token", kAccessToken}}).error(),
              "409 LOCAL_PASSWORD_ALREADY_SET 本机口令已设置；如需重置，请在数据目录上执行 --set-password");
    const auto signed_in = login("admin", "owner-password");
    EXPECT_EQ(signed_in.status, 200);
    EXPECT_EQ(signed_in.json()["must_change_password"], false);
}

TEST_F(Standalone, LocalPasswordRoutesWithoutAuthorityChangeNothing) {
    plant_business_data();
    const auto admin = admin_session();
    const auto clerk = session_of("clerk", "operator");
    // Drops the first character and appends another, so the length stays 64 and the refusal must
    // come from comparing the content.
    const std::string wrong = kAccessToken.substr(1) + "2";
    for (const std::string path : {"/api/local/password", "/api/local/password/skip"}) {
        SCOPED_TRACE(path);
        const json password = {{"password", "owner-password"}};
        EXPECT_EQ(post(path, password).error(), kUnauthorized);
        EXPECT_EQ(post(path, {{"password", "owner-password"}, {"token", wrong}}).error(), kUnauthorized);
        // The administrator's cookie without a CSRF token is not enough.
        EXPECT_EQ(post(path, password, {{"Cookie", "sid=" + admin.token}}).error(), kUnauthorized);
        // A CSRF token that is valid, but for another session, does not count either.
        EXPECT_EQ(post(path, password, {{"Cookie", "sid=" + admin.token}, {"X-CSRF-Token", clerk.csrf}}).error(),
                  kUnauthorized);
        // A complete session with its own CSRF token, but of an operator: the role has to be
        // admin.
        EXPECT_EQ(client().send_as(clerk, "POST", path, password.dump()).error(), kUnauthorized);
    }
    // After five refused requests on each route the hash is still empty, no choice is stored and
    // the prompt still shows.
    EXPECT_EQ(mdb.query_text("SELECT password_hash FROM app_user WHERE id = 1;"), "");
    EXPECT_EQ(choice(), "<no row>");
    EXPECT_EQ(gate()["prompt_set_password"], true);

    // A spent or expired launch token is no authority either; the admin session is.
    ASSERT_EQ(post("/api/session", {{"token", kAccessToken}}).status, 200);
    // Exchanging the token for a session used it up, so it gives no authority on this route any
    // more.
    EXPECT_EQ(post("/api/local/password/skip", {{"token", kAccessToken}}).error(), kUnauthorized);
    // One second past the token's lifetime. The admin session opened at the start must still be
    // alive after this jump, as the last request relies on it.
    clock.advance(LaunchToken::kLifetime + std::chrono::seconds(1));
    EXPECT_EQ(post("/api/local/password/skip", {{"token", kAccessToken}}).error(), kUnauthorized);
    EXPECT_EQ(choice(), "<no row>");
    // No password or token in the body: the admin session with its CSRF token is authority enough.
    EXPECT_EQ(client().send_as(admin, "POST", "/api/local/password/skip").body, R"({"ok":true})");
    EXPECT_EQ(choice(), "0");
}

TEST_F(Standalone, DecliningWithTheLaunchTokenStopsThePromptAndKeepsTheTokenUsable) {
    plant_business_data();
    EXPECT_EQ(post("/api/local/password/skip", {{"token", kAccessToken}}).body, R"({"ok":true})");
    EXPECT_EQ(choice(), "0");
    EXPECT_EQ(gate()["prompt_set_password"], false);
    // Declining checks the launch token without spending it. If it did spend it, the owner could
    // not enter after answering the prompt.
    EXPECT_EQ(post("/api/session", {{"token", kAccessToken}}).status, 200);
}

TEST_F(Standalone, SwitchingAnActiveLocalPasswordOffNeedsTheAdminSession) {
    guard_with_local_password();
    // While the password is on, the launch token cannot switch it off; otherwise the launch link
    // alone would undo the gate.
    EXPECT_EQ(post("/api/local/password/skip", {{"token", kAccessToken}}).error(), kUnauthorized);
    EXPECT_EQ(choice(), "1");
    const auto admin = session_from(login("admin", "owner-password"));
    // Even the administrator gets 409 for a second password while one is active. Switching the
    // gate off is allowed.
    EXPECT_EQ(client().send_as(admin, "POST", "/api/local/password", R"({"password":"other-password"})").status, 409);
    EXPECT_EQ(client().send_as(admin, "POST", "/api/local/password/skip").status, 200);
    EXPECT_EQ(choice(), "0");
    EXPECT_EQ(post("/api/session", {{"token", kAccessToken}}).status, 200);  // the launch link admits again
}

TEST_F(Standalone, ARememberMeTokenAdmitsTheOwnerForThirtyDaysWhileTheGateIsOn) {
    guard_with_local_password();
    const auto issued = remember_login("admin", "owner-password");
    ASSERT_EQ(issued.status, 200) << issued.body;
    const std::string token = issued.json()["remember_token"];
    EXPECT_EQ(token.size(), 64u);
    // The table keeps the hash, so the token itself can be had only from the login reply.
    EXPECT_EQ(mdb.query_text("SELECT token_hash FROM local_remember_token;"), hash_session_token(token));
    EXPECT_EQ(issued.json()["remember_expires_at"], mdb.query_text("SELECT expires_at FROM local_remember_token;"));
    // Checks a span of exactly 30 days and an issue time within 5 seconds of SQLite's own clock;
    // 86400 turns days into seconds. The query yields 1 when both hold.
    EXPECT_EQ(mdb.query_int("SELECT julianday(expires_at) - julianday(issued_at) = 30 AND "
                            "abs(julianday(issued_at) - julianday('now')) * 86400 < 5 FROM local_remember_token;"),
              1);  // UTC, unlike session times
    EXPECT_EQ(mdb.query_text("SELECT actor || '|' || entity_id || '|' || detail FROM audit_log "
                             "WHERE action = 'remember_issue';"),
              "admin|1|签发本机免输凭据");

    const auto entered = use_remember(token);
    ASSERT_EQ(entered.status, 200) << entered.body;
    const SessionCookie session = session_from(entered);
    // The same facts a password login would need to start the client, with the CSRF token of the
    // new session.
    EXPECT_EQ(entered.json(), json({{"ok", true}, {"user", "admin"}, {"role", "admin"}, {"csrf", session.csrf},
                                    {"must_change_password", false}}));
    EXPECT_EQ(client().send_as(session, "GET", "/api/me").json()["user"], "admin");
    // Logged as a login, with a detail that marks it as made by remember-me.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'login' AND detail = '本机免输';"), 1);

    // Still good a second before its end, not at it; an expired token is deleted.
    const std::string now = std::string("'").append(clock.wall_text()).append("'");
    // Places the row 30 days less one second after its issue, so one second is left. SQL evaluates
    // the right-hand sides before assigning, so last_used_at receives the old issued_at and not
    // the one set here.
    exec("UPDATE local_remember_token SET issued_at = datetime(" + now + ", '-30 days', '+1 seconds'), "
         "last_used_at = issued_at, expires_at = datetime(" + now + ", '+1 seconds');");
    EXPECT_EQ(use_remember(token).status, 200);
    // The end now equals the current time, which already counts as expired.
    exec("UPDATE local_remember_token SET expires_at = " + now + ";");
    // The first use after the end reports the expiry and deletes the row. The same token then
    // finds nothing and gets the message for an unknown one.
    EXPECT_EQ(use_remember(token).error(), "401 REMEMBER_TOKEN_INVALID 本机免输已过期，请重新输入口令");
    EXPECT_EQ(remember_rows(), 0);
    EXPECT_EQ(use_remember(token).error(), "401 REMEMBER_TOKEN_INVALID 本机免输凭据无效，请重新输入口令");
    EXPECT_EQ(use_remember("").error(), "401 REMEMBER_TOKEN_INVALID 缺少本机免输凭据");
}

TEST_F(Standalone, RememberMeTokensEndWithANewIssueAClockSetBackOrAGateSwitchedOff) {
    guard_with_local_password();
    // Two logins, two tokens: the second issue makes the first one worthless.
    const std::string first = remember_login("admin", "owner-password").json()["remember_token"];
    const std::string second = remember_login("admin", "owner-password").json()["remember_token"];
    EXPECT_EQ(use_remember(first).error(), "401 REMEMBER_TOKEN_INVALID 本机免输凭据无效，请重新输入口令");

    exec("UPDATE app_setting SET value = '0' WHERE key = 'local_password_enabled';");
    EXPECT_EQ(use_remember(second).error(), "401 REMEMBER_TOKEN_INVALID 本机口令门禁未启用");
    EXPECT_EQ(remember_rows(), 1);  // kept while the gate is off
    // With the gate off, asking to be remembered yields no token. The stored one is left alone, as
    // its next use below shows.
    EXPECT_FALSE(login("admin", "owner-password", {{"remember", true}}).json().contains("remember_token"));

    // Turns the gate on again and puts the last use an hour ahead of the server's clock, which is
    // how a clock set back would look.
    exec("UPDATE app_setting SET value = '1' WHERE key = 'local_password_enabled';"
         "UPDATE local_remember_token SET last_used_at = '" + clock.wall_text(std::chrono::hours(1)) + "';");
    EXPECT_EQ(use_remember(second).error(), "401 REMEMBER_TOKEN_INVALID 系统时间早于凭据签发时间，本机免输已失效");
    // Unlike a gate that is off, a clock running behind deletes the token for good.
    EXPECT_EQ(remember_rows(), 0);
}

TEST_F(Standalone, NoOneButTheAdministratorObtainsOrClearsARememberMeToken) {
    guard_with_local_password();
    plant_password(db(), add_user(db(), "clerk", "operator"), "clerk-password");
    const auto clerk_login = remember_login("clerk", "clerk-password");
    ASSERT_EQ(clerk_login.status, 200);
    // The operator's login succeeds and the wish to be remembered is passed over, not answered
    // with an error.
    EXPECT_FALSE(clerk_login.json().contains("remember_token"));
    const SessionCookie clerk = session_from(clerk_login);
    auto c = client();
    const std::string refused = "403 FORBIDDEN 仅管理员可以修改本机免输设置";
    // An operator has setting.write, so these requests pass the permission check and are refused
    // by a second one that asks for the administrator. The viewer at the end fails the first check
    // and gets its message.
    EXPECT_EQ(c.send_as(clerk, "PUT", "/api/local/remember/setting", R"({"enabled":true})").error(), refused);
    EXPECT_EQ(c.send_as(clerk, "PUT", "/api/local/remember/setting", R"({"enabled":false})").error(), refused);
    EXPECT_EQ(c.send_as(clerk, "POST", "/api/local/remember/clear").error(), refused);
    // Reads as enabled although no setting row exists, as confirmed below: enabled is the default.
    EXPECT_EQ(c.send_as(clerk, "GET", "/api/local/remember/setting").body, R"({"enabled":true,"has_token":false})");
    EXPECT_EQ(remember_rows(), 0);
    EXPECT_EQ(mdb.query_text("SELECT value FROM app_setting WHERE key = 'local_remember_enabled';"), "<no row>");
    EXPECT_EQ(c.send_as(session_of("reader", "viewer"), "GET", "/api/local/remember/setting").error(),
              "403 FORBIDDEN 没有权限执行该操作: setting.write");
}

TEST_F(Standalone, TheAdministratorSwitchesRememberMeAndClearsTheToken) {
    const auto admin = admin_session();
    auto c = client();
    // No local password is set in this test; switching remember-me on works regardless and issues
    // a token at once.
    const auto on = c.send_as(admin, "PUT", "/api/local/remember/setting", R"({"enabled":true})");
    ASSERT_EQ(on.status, 200) << on.body;
    EXPECT_EQ(on.json()["enabled"], true);
    EXPECT_EQ(on.json()["remember_token"].get<std::string>().size(), 64u);
    EXPECT_EQ(on.json()["expires_at"], mdb.query_text("SELECT expires_at FROM local_remember_token;"));
    EXPECT_EQ(c.send_as(admin, "GET", "/api/local/remember/setting").body, R"({"enabled":true,"has_token":true})");

    // Switching off also deletes the stored token, so the next read shows has_token false.
    EXPECT_EQ(c.send_as(admin, "PUT", "/api/local/remember/setting", R"({"enabled":false})").body,
              R"({"enabled":false,"ok":true})");
    EXPECT_EQ(c.send_as(admin, "GET", "/api/local/remember/setting").body, R"({"enabled":false,"has_token":false})");
    EXPECT_EQ(gate()["remember_enabled"], false);
    // Nothing is left to clear, yet the call succeeds and is audited.
    EXPECT_EQ(c.send_as(admin, "POST", "/api/local/remember/clear").body, R"({"ok":true})");
    // Both clearings use the same action; the detail tells switching off from clearing by hand.
    EXPECT_EQ(sql_rows(db(), "SELECT action || '|' || actor || '|' || detail FROM audit_log WHERE entity = 'auth' "
                             "ORDER BY id;"),
              (std::vector<std::string>{"remember_issue|admin|签发本机免输凭据", "remember_clear|admin|切换为每次都要输",
                                        "remember_clear|admin|用户清除本机记忆"}));
}

TEST_F(NetworkMode, RefusesEveryStandaloneRouteWithItsMessage) {
    // A full admin session, so the refusals below come from the mode and not from missing rights.
    const auto admin = admin_session();
    auto c = client();
    const struct {
        const char* method;
        const char* path;
        const char* message;
    } routes[] = {
        {"POST", "/api/session", "网络版请使用用户名与口令登录"},
        {"POST", "/api/local/password", "仅单机版支持本机口令"},
        {"POST", "/api/local/password/skip", "仅单机版支持本机口令"},
        {"POST", "/api/local/remember", "仅单机版支持本机免输"},
        {"GET", "/api/local/remember/setting", "仅单机版支持本机免输"},
        {"PUT", "/api/local/remember/setting", "仅单机版支持本机免输"},
        {"POST", "/api/local/remember/clear", "仅单机版支持本机免输"},
    };
    // The empty object is enough as a body, since the mode is refused before any member is missed.
    for (const auto& r : routes) {
        EXPECT_EQ(c.send_as(admin, r.method, r.path, "{}").error(), std::string("403 FORBIDDEN ") + r.message) << r.path;
    }
    const auto viewer = session_of("reader", "viewer");
    // The viewer gets the permission message and not the one about the mode, so the permission
    // check comes first.
    EXPECT_EQ(c.send_as(viewer, "GET", "/api/local/remember/setting").error(),
              "403 FORBIDDEN 没有权限执行该操作: setting.write");
}
