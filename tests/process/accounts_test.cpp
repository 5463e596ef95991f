// Accounts in the real vantri-server process: setting a password from the command line,
// the forced change at the first login in network mode, and standalone entry guarded by
// the local password with a remember-me token that outlives a restart.
#include "serving.h"

#include "support/accounts.h"
#include "support/http_client.h"
#include "support/served_http.h"

#include <gmock/gmock.h>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
using testing::Not;
using nlohmann::json;

namespace {

// Its 15 characters fit the limits of 8 to 128, and its distinct text can be searched for in
// output and log.
const std::string kOwnerPassword = "Owner-Secret-71";

// Reads the file afresh at each call, so a check sees what was logged up to that moment.
std::string log_of(const ServerSandbox& sandbox) { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

// Uses a new client for each request and passes no session, so whatever authorises the request has
// to be in the body.
HttpReply post(int port, const std::string& path, const json& body) {
    return HttpTestClient(port).post(path, body.dump());
}

}  // namespace

TEST(Accounts, SetPasswordNamesTheUserAndNeverShowsThePassword) {
    ServerSandbox sandbox;
    sandbox.env["VANTRI_PASSWORD"] = kOwnerPassword;
    const auto set = sandbox.run({"--set-password", "admin"});
    EXPECT_EQ(set.status, ExitStatus::with_code(0)) << set.err;
    // The line ends on both sides pin the whole line, so extra text on it would fail.
    EXPECT_THAT(set.out, HasSubstr("\n口令已更新: admin\n"));
    EXPECT_THAT(log_of(sandbox), HasSubstr("] 更新用户口令 admin\n"));
    for (const std::string& text : {set.out, set.err, log_of(sandbox)}) EXPECT_THAT(text, Not(HasSubstr(kOwnerPassword)));

    // The administrator had no password, so the first login must change it.
    sandbox.env.erase("VANTRI_PASSWORD");
    // The variable is gone from the sandbox's environment by now, so the login below can succeed
    // only with what the first run stored.
    const int port = free_loopback_port();
    auto server = sandbox.start({"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)});
    ASSERT_EQ(wait_for_service_port(*server), port) << server->output(Stream::err);
    EXPECT_THAT(server->output(Stream::out), Not(HasSubstr("内置管理员尚未设置口令")));

    const auto login = post(port, "/api/login", {{"username", "admin"}, {"password", kOwnerPassword}});
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.json()["must_change_password"], true);
    const SessionCookie session = session_from(login);
    HttpTestClient c(port);
    // The session is valid, yet an ordinary route stays shut until the password is changed.
    EXPECT_EQ(c.send_as(session, "GET", "/api/users").error(), "403 MUST_CHANGE_PASSWORD 请先修改口令后再使用其他功能");
    // Seven characters, one below the minimum. The refusal must leave the session usable, as the
    // next request changes the password with it.
    EXPECT_EQ(c.send_as(session, "POST", "/api/password/change",
                        json{{"old_password", kOwnerPassword}, {"new_password", "1234567"}}.dump())
                  .error(),
              "400 INVALID_PASSWORD 口令长度应为 8–128 个字符");
    const auto changed = c.send_as(session, "POST", "/api/password/change",
                                   json{{"old_password", kOwnerPassword}, {"new_password", "Owner-Secret-72"}}.dump());
    ASSERT_EQ(changed.status, 200) << changed.body;
    // The change answers with a new session that replaces the old one: the old cookie gets 401 and
    // the new one reaches the route refused before.
    const SessionCookie renewed = session_from(changed);
    EXPECT_NE(renewed.csrf, session.csrf);
    EXPECT_EQ(c.send_as(session, "GET", "/api/me").status, 401);
    EXPECT_EQ(c.send_as(renewed, "GET", "/api/users").json()[0]["username"], "admin");
    expect_clean_stop(*server);
    EXPECT_THAT(log_of(sandbox), Not(HasSubstr("Owner-Secret-72")));
}

TEST(Accounts, SetPasswordRefusesUnknownUsersAndPasswordsOfTheWrongLength) {
    ServerSandbox sandbox;
    sandbox.env["VANTRI_PASSWORD"] = kOwnerPassword;
    // The password is a valid one here, so only the unknown name can cause the refusal; below, the
    // name is valid and the five-character password is at fault.
    const auto unknown = sandbox.run({"--set-password", "bob"});
    EXPECT_EQ(unknown.status, ExitStatus::with_code(1));
    EXPECT_THAT(unknown.err, HasSubstr("启动失败: 用户不存在: bob\n"));

    sandbox.env["VANTRI_PASSWORD"] = "short";
    const auto short_one = sandbox.run({"--set-password", "admin"});
    EXPECT_EQ(short_one.status, ExitStatus::with_code(1));
    EXPECT_THAT(short_one.err, HasSubstr("启动失败: 口令长度应为 8–128 个字符\n"));
    // Read after both runs: neither refusal may leave the entry that a successful change writes.
    EXPECT_THAT(log_of(sandbox), Not(HasSubstr("更新用户口令")));
}

TEST(Accounts, TheLocalPasswordGuardsStandaloneEntryAndRememberMeOutlivesARestart) {
    ServerSandbox sandbox;
    seed_database(sandbox, "INSERT INTO item (code, name, created_at, updated_at) VALUES ('A1', '可乐', 'now', 'now');");
    auto server = sandbox.start();
    AccessLink link;
    // A fatal failure inside the helper would only leave the helper; the macro ends the test
    // before an unfilled port or token is used.
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    EXPECT_EQ(HttpTestClient(link.port).get("/api/health").json()["local_gate"]["prompt_set_password"], true);

    // The same request is sent without and then with the link's token, so the token alone makes
    // the difference.
    EXPECT_EQ(post(link.port, "/api/local/password", {{"password", kOwnerPassword}}).error(),
              "401 UNAUTHORIZED 访问凭据无效或已过期");
    EXPECT_EQ(post(link.port, "/api/local/password", {{"password", kOwnerPassword}, {"token", link.token}}).body,
              R"({"ok":true})");
    // Once a local password is set, the link's token no longer opens a session by itself.
    EXPECT_EQ(post(link.port, "/api/session", {{"token", link.token}}).error(),
              "403 LOCAL_PASSWORD_REQUIRED 已设置本机口令，请先输入口令");

    const auto login = post(link.port, "/api/login", {{"username", "admin"}, {"password", kOwnerPassword}, {"remember", true}});
    ASSERT_EQ(login.status, 200) << login.body;
    // Unlike a password set from the command line, one set through the local route needs no change
    // at login.
    EXPECT_EQ(login.json()["must_change_password"], false);
    const std::string remember = login.json()["remember_token"];
    expect_clean_stop(*server);

    // The second start fills link again, so the requests below use the new process's port and
    // token; only the remember token comes from the first run.
    server = sandbox.start();
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const auto entered = post(link.port, "/api/local/remember", {{"token", remember}});
    ASSERT_EQ(entered.status, 200) << entered.body;
    EXPECT_EQ(HttpTestClient(link.port).send_as(session_from(entered), "GET", "/api/me").json()["user"], "admin");
    // Entering by the remember token does not lift the guard: the link's token is still refused
    // without the password.
    EXPECT_EQ(post(link.port, "/api/session", {{"token", link.token}}).status, 403);
    expect_clean_stop(*server);
    EXPECT_THAT(log_of(sandbox), Not(HasSubstr(kOwnerPassword)));
}
