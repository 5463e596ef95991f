// Signing in with user name and password on a network-mode server: the session and its
// cookie, the current user, the account lock, the throttle on names that are no user,
// the forced password change and logout, and logins waiting for password work beside
// the other requests of their peer.
#include "support/server_fixture.h"

#include "core/role_permissions.h"
#include "core/token.h"
#include "http/password_work_limit.h"
#include "support/eventually.h"

#include <memory>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Drives the login, password change, logout and `/api/me` routes over HTTP and checks both the
// answers and the rows they leave in app_user, app_session and audit_log. Each test gets a server
// of its own from SetUp, plants its users straight into the database and then signs in through the
// fixture's login helper. session_from turns a reply into the cookie and CSRF pair that later
// send_as calls present. The last two tests also occupy the password work limit that the server's
// logins go through, so what they hold decides whether a login waits, is refused or goes on.
const std::string kBadLogin = R"({"code":"INVALID_CREDENTIALS","message":"用户名或口令错误"})";

class Login : public ServerFixture {
protected:
    void SetUp() override { start_server("server"); }

    std::int64_t user_with_password(const std::string& name, const std::string& role = "operator") {
        const std::int64_t id = add_user(db(), name, role);
        plant_password(db(), id, "right-password");
        return id;
    }
    // Counts by action alone, whatever the user, so an expected number has to cover each attempt
    // the test has made so far.
    std::int64_t audit_count(const std::string& action) {
        return mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = '" + action + "';");
    }
};

}  // namespace

TEST_F(Login, ASuccessfulLoginOpensASessionAndNamesTheUser) {
    const std::int64_t id = user_with_password("clerk");
    // The expired row belongs to user 1, not to the clerk, so the login has to purge other users'
    // expired sessions too.
    exec("INSERT INTO app_session (token_hash, user_id, csrf, created_at, last_seen_at, expires_at) VALUES "
         "('stale', 1, 'c', '2000-01-01 00:00:00', '2000-01-01 00:00:00', '2000-01-01 00:30:00');");

    const auto reply = login("clerk", "right-password", {{"remember", true}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto body = reply.json();
    const SessionCookie session = session_from(reply);
    // The whole object is compared, so an extra field, such as a remember token for the flag sent
    // above, fails the test as well.
    EXPECT_EQ(body, nlohmann::json({{"ok", true},
                                    {"user", "clerk"},
                                    {"role", "operator"},
                                    {"csrf", session.csrf},
                                    {"must_change_password", false}}));  // no remember-me in network mode
    EXPECT_EQ(reply.header("Set-Cookie"), "sid=" + session.token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=1830");
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM app_session;"), 1);  // the expired one was purged
    // The table holds the hash while the cookie carries the token itself. The query needs no WHERE
    // because one row is left.
    EXPECT_EQ(mdb.query_text("SELECT token_hash FROM app_session;"), hash_session_token(session.token));
    EXPECT_EQ(mdb.query_text("SELECT actor || '|' || entity_id || '|' || detail FROM audit_log WHERE action = 'login';"),
              "clerk|" + std::to_string(id) + "|127.0.0.1");

    const auto me = client().send_as(session, "GET", "/api/me").json();
    EXPECT_EQ(me, nlohmann::json({{"user", "clerk"},
                                  {"role", "operator"},
                                  {"csrf", session.csrf},
                                  {"permissions", role_permissions("operator")},
                                  {"must_change_password", false}}));
    // The comparison above accepts whatever order role_permissions gives; this pins the order
    // itself.
    EXPECT_TRUE(std::is_sorted(me["permissions"].begin(), me["permissions"].end()));
    EXPECT_EQ(client().send_as(admin_session(), "GET", "/api/me").json()["permissions"], nlohmann::json({"*"}));
}

TEST_F(Login, AResetPasswordMustBeChangedBeforeAnythingElse) {
    const std::int64_t id = user_with_password("clerk");
    exec("UPDATE app_user SET must_change_password = 1 WHERE username = 'clerk';");
    const auto first = login("clerk", "right-password");
    EXPECT_EQ(first.json()["must_change_password"], true);
    const SessionCookie session = session_from(first);
    // A second session of the same user, opened before the change, to show that the change ends
    // the user's other sessions and not just the one that asked for it.
    const SessionCookie elsewhere = session_from(login("clerk", "right-password"));
    auto c = client();
    EXPECT_EQ(c.send_as(session, "GET", "/api/diagnostics").error(),
              "403 MUST_CHANGE_PASSWORD 请先修改口令后再使用其他功能");
    EXPECT_EQ(c.send_as(session, "GET", "/api/me").json()["must_change_password"], true);

    // Sends under the first session each time, so the refused attempts must leave that session
    // alive for the change that succeeds.
    const auto change = [&](const std::string& old_password, const std::string& new_password) {
        return c.send_as(session, "POST", "/api/password/change",
                         nlohmann::json{{"old_password", old_password}, {"new_password", new_password}}.dump());
    };
    // Seven characters, one below the minimum, with the right old password, so the length alone
    // can be the cause.
    EXPECT_EQ(change("right-password", "1234567").error(), "400 INVALID_PASSWORD 口令长度应为 8–128 个字符");
    EXPECT_EQ(change("wrong-password", "new-password").error(), "400 INVALID_CREDENTIALS 原口令不正确");
    EXPECT_EQ(c.send_as(session, "GET", "/api/me").status, 200);

    const auto changed = change("right-password", "new-password");
    ASSERT_EQ(changed.status, 200) << changed.body;
    const SessionCookie renewed = session_from(changed);
    EXPECT_EQ(changed.json(), nlohmann::json({{"ok", true}, {"csrf", renewed.csrf}, {"must_change_password", false}}));
    EXPECT_NE(renewed.csrf, session.csrf);
    EXPECT_NE(renewed.token, session.token);
    EXPECT_EQ(c.send_as(session, "GET", "/api/me").status, 401);
    EXPECT_EQ(c.send_as(elsewhere, "GET", "/api/me").status, 401);
    EXPECT_EQ(c.send_as(renewed, "GET", "/api/diagnostics").status, 200);
    // Two sessions existed before the change; both rows are gone and the renewed one is the only
    // row left.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM app_session WHERE user_id = " + std::to_string(id) + ";"), 1);
}

TEST_F(Login, TheFifthWrongPasswordLocksTheAccountEvenAgainstTheRightOne) {
    user_with_password("clerk");
    for (int i = 1; i <= 4; ++i) {
        const auto reply = login("clerk", "wrong-password");
        EXPECT_EQ(reply.status, 401) << i;
        EXPECT_EQ(reply.body, kBadLogin);
    }
    EXPECT_EQ(login("clerk", "wrong-password").error(), "429 ACCOUNT_LOCKED 账号已锁定，请 15 分钟后再试");
    const auto right = login("clerk", "right-password");
    EXPECT_EQ(right.error(), "429 ACCOUNT_LOCKED 账号已锁定，请 15 分钟后再试");
    EXPECT_EQ(right.header("Set-Cookie"), "");
    // Four answers of 401, the fifth that locks and the right password tried on the locked
    // account: 4 + 1 + 1 = 6. The lock itself is recorded once, when it is set.
    EXPECT_EQ(audit_count("login_failed"), 6);
    EXPECT_EQ(audit_count("account_locked"), 1);
    EXPECT_EQ(audit_count("login"), 0);
    EXPECT_EQ(server->login_throttle().size(), 0u);  // accounts count their own failures
}

TEST_F(Login, NamesThatAreNoUserAreThrottledPerPeerAndName) {
    // All five failures get the plain refusal and only the sixth attempt is throttled, unlike an
    // account, whose fifth failure already answers that it is locked.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(login("ghost", "anything-1").body, kBadLogin) << i;
    const auto throttled = login("ghost", "anything-1");
    EXPECT_EQ(throttled.error(), "429 TOO_MANY_ATTEMPTS 登录失败次数过多，请 5 分钟后再试");
    EXPECT_EQ(throttled.header("Retry-After"), "300");
    EXPECT_EQ(audit_count("login_failed"), 5);  // the throttled attempt reaches no account check
    // Same peer, other name: still an ordinary refusal, and the second entry in the throttle
    // counted below.
    EXPECT_EQ(login("ghost2", "anything-1").status, 401);

    // Once the name belongs to a user, the throttle no longer applies and a success forgets it.
    user_with_password("ghost");
    // Creating the user removes nothing: ghost and ghost2 are both still held. The successful
    // login then drops ghost and leaves one.
    EXPECT_EQ(server->login_throttle().size(), 2u);
    EXPECT_EQ(login("ghost", "right-password").status, 200);
    EXPECT_EQ(server->login_throttle().size(), 1u);
}

TEST_F(Login, BodiesAreReadFieldByFieldWithEmptyDefaults) {
    user_with_password("clerk");
    // An empty body counts as one without fields, not as malformed JSON, so it fails like a wrong
    // password; a lone brace is parsed and refused with 400.
    EXPECT_EQ(client().post("/api/login", "").body, kBadLogin);
    EXPECT_EQ(client().post("/api/login", R"({"password":"right-password"})").body, kBadLogin);
    EXPECT_EQ(client().post("/api/login", "{").error(), "400 BAD_REQUEST 请求体不是合法 JSON");
    for (const char* body : {R"({"username":"clerk","password":5})", R"(["clerk"])"}) {
        const auto reply = client().post("/api/login", body);
        EXPECT_EQ(reply.status, 500) << body;
        EXPECT_TRUE(reply.error().starts_with("500 INTERNAL 服务器内部错误: ")) << reply.body;
    }
    // Two of the bodies above name the clerk, yet neither got as far as counting a failure against
    // the account.
    EXPECT_EQ(mdb.query_int("SELECT failed_count FROM app_user WHERE username = 'clerk';"), 0);
}

TEST_F(Login, LogoutEndsOnlyThePresentedSession) {
    user_with_password("clerk");
    const SessionCookie first = session_from(login("clerk", "right-password"));
    const SessionCookie second = session_from(login("clerk", "right-password"));
    auto c = client();
    // The cookie without its CSRF token is refused, and the session must survive that, since the
    // real logout below still uses it.
    EXPECT_EQ(c.send("POST", "/api/session/logout", "", {{"Cookie", "sid=" + first.token}}).error(),
              "403 CSRF_INVALID 请求缺少有效的 CSRF 令牌");

    // Due for renewal: the clearing cookie is the only one the answer carries.
    exec("UPDATE app_session SET last_seen_at = datetime(last_seen_at, '-5 minutes') WHERE token_hash = '" +
         hash_session_token(first.token) + "';");
    const auto reply = c.send_as(first, "POST", "/api/session/logout");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
    EXPECT_EQ(reply.header_count("Set-Cookie"), 1u);
    EXPECT_EQ(reply.header("Set-Cookie"), "sid=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(c.send_as(first, "GET", "/api/me").status, 401);
    EXPECT_EQ(c.send_as(second, "GET", "/api/me").status, 200);
    EXPECT_EQ(c.send_as(first, "POST", "/api/session/logout").error(), "401 UNAUTHORIZED 未登录或会话已过期");
}

TEST_F(Login, AWriteOfThePeerIsAnsweredWhileItsLoginsWaitForPasswordWork) {
    // More logins than the peer's share of the workers, each of its own user, all waiting
    // for a password slot that the test holds.
    constexpr int kLogins = 12;
    for (int i = 0; i < kLogins; ++i) user_with_password("clerk" + std::to_string(i));
    admin = admin_session();
    PasswordWorkLimit& limit = password_work_limit();
    // The outer pointer lets one reset release all the slots at a chosen moment. The loop takes
    // exactly as many as the limit has, since one more would wait on the test's own.
    auto held = std::make_unique<std::vector<std::unique_ptr<PasswordWorkLimit::Slot>>>();
    for (int i = 0; i < limit.slots(); ++i) held->push_back(std::make_unique<PasswordWorkLimit::Slot>(limit));
    // Sized before the threads start, so each writes its own element without a lock; it is read
    // only after the joins.
    std::vector<int> statuses(kLogins);
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i) {
        logins.emplace_back([&, i] {
            statuses[static_cast<std::size_t>(i)] = login("clerk" + std::to_string(i), "right-password").status;
        });
    }
    // Kept in a variable instead of asserted here: an early return would destroy threads that are
    // still joinable, which ends the process.
    const bool all_waiting = eventually([&] { return limit.waiting() == kLogins; });
    // If the logins never all wait, the write is skipped and an empty reply stands in, so the test
    // still reaches the release and the joins.
    const auto created = all_waiting ? as_admin("POST", "/api/units", R"({"code":"DUN","name":"吨"})") : HttpReply{};
    // Read before the release: twelve still waiting shows that the write was answered during the
    // wait, not after it.
    const int waiting_after_write = limit.waiting();
    // Must come before the joins, because the logins cannot finish while the test holds the slots.
    held.reset();
    for (auto& t : logins) t.join();

    EXPECT_TRUE(all_waiting) << limit.waiting() << " logins wait for a slot";
    EXPECT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(waiting_after_write, kLogins);
    EXPECT_EQ(statuses, std::vector<int>(kLogins, 200));
}

TEST_F(Login, ALoginFindingThePasswordLineFullIsAskedToComeBackAndChangesNothing) {
    user_with_password("clerk");
    // Fills the waiting line with places, so a login is turned away at once instead of waiting for
    // a slot.
    std::vector<std::unique_ptr<PasswordWorkLimit::Place>> line;
    for (int i = 0; i < PasswordWorkLimit::kDefaultLine; ++i)
        line.push_back(std::make_unique<PasswordWorkLimit::Place>(password_work_limit()));
    // The right and the wrong password get the same answer, so a busy reply tells nothing about
    // the password, and the wrong one adds no failure to the account.
    for (const char* password : {"right-password", "wrong-password"}) {
        const auto busy = login("clerk", password);
        EXPECT_EQ(busy.error(), "503 LOGIN_BUSY 登录繁忙，请稍后重试") << password;
        EXPECT_EQ(busy.header("Retry-After"), "2");
    }
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE entity = 'auth';"), 0);
    EXPECT_EQ(mdb.query_int("SELECT failed_count FROM app_user WHERE username = 'clerk';"), 0);

    // Giving up a single place is enough for the next login to go through.
    line.pop_back();
    EXPECT_EQ(login("clerk", "right-password").status, 200);
}
