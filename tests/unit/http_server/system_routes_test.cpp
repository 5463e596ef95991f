/*
 * Runs a listening server over HTTP to check its health and diagnostics answers, the one-time
 * trade of a launch token for an administrator session, and shutdown by token file or by session.
 * A test starts the server first, in "local" or "server" mode, and passes any launch token to that
 * call; the shutdown token is instead read from a file beside the database. Requests go through
 * clients made by the fixture, while state is set up and effects are confirmed directly in the
 * same database. Tests that expect a stop poll the listener until it ends, so they never stop it
 * themselves.
 */
#include "support/server_fixture.h"

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/token.h"
#include "support/file_mode.h"
#include "support/files.h"

#include <filesystem>
#include <thread>

using namespace vantri;
using namespace vantri::test;

namespace {

const std::string kToken = std::string(32, '0') + std::string(32, 'f');

class SystemRoutes : public ServerFixture {
protected:
    // Derived from the database's own directory, so it follows wherever the fixture puts the
    // database.
    std::filesystem::path token_file() const { return mdb.path().parent_path() / ".shutdown-token"; }
    // Reads the file anew at each call. A test that needs the token after a shutdown by token must
    // keep a copy, because that shutdown removes the file.
    std::string shutdown_token() const { return read_file(token_file()); }
    // Whether the listener ends by itself, as a scheduled stop makes it; waits no longer
    // than a client would for its answer.
    bool stops_by_itself() {
        const auto deadline = std::chrono::steady_clock::now() + HttpTestClient::kReadTimeout;
        while (server->is_running()) {
            // Checked only after the server was seen running, so a listener that has already ended
            // counts as stopped even when the deadline has passed.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The token is pasted into the JSON without escaping, so it must hold no quotes or
    // backslashes. An empty argument sends {"token":""}, which is a present but empty token and
    // not a missing field.
    HttpReply trade(const std::string& token) { return client().post("/api/session", R"({"token":")" + token + "\"}"); }
};

}  // namespace

TEST_F(SystemRoutes, HealthReportsTheServerWithoutASession) {
    start_server("local");
    const auto reply = client().get("/api/health");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    const auto body = reply.json();
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["app"], "岚跃进销存");
    EXPECT_EQ(body["version"], "1.0.2");
    EXPECT_TRUE(body["min_supported_version"].is_null());
    EXPECT_EQ(body["mode"], "local");
    EXPECT_EQ(body["api_version"], 1);
    // The same number is expected twice more in the diagnostics test, as migrations and as
    // schema_version, so a schema change has to update all three.
    EXPECT_EQ(body["schema_version"], 53);
    EXPECT_EQ(body["embedded_resources"], 23);
    EXPECT_EQ(body["data_dir_warning"], "");
    EXPECT_EQ(body["local_gate"], nlohmann::json({{"password_required", false},
                                                   {"prompt_set_password", false},
                                                   {"remember_enabled", true}}));
    // A reference into body, which must therefore outlive it. Since body is const, looking up a
    // key cannot quietly add it.
    const auto& backup = body["backup"];
    EXPECT_EQ(backup["backup_dir_is_custom"], false);
    EXPECT_TRUE(backup["last_success"].is_null());
    EXPECT_TRUE(backup["last_failure"].is_null());
    EXPECT_EQ(backup["count"], 0);
    EXPECT_EQ(backup["daily_keep"], 30);
    EXPECT_EQ(backup["monthly_keep"], 1);
    // With no success recorded and a count of 0, a backup is reported as due from the start.
    EXPECT_EQ(backup["due"], true);
    EXPECT_EQ(backup["database_writable"], true);
    // Eight keys are checked by name above and the size requires a ninth, so a key that is added
    // or dropped fails here even though no line names it.
    EXPECT_EQ(backup.size(), 9u);
}

TEST_F(SystemRoutes, HealthPromptsForALocalPasswordOnceBusinessDataExists) {
    start_server("local");
    // Each call sends a new request, so every expectation sees the database as the statement
    // before it left it. The deduced return type copies the value out of the temporary reply.
    auto gate = [&] { return client().get("/api/health").json()["local_gate"]; };
    EXPECT_EQ(gate()["prompt_set_password"], false);
    exec("INSERT INTO item (code, name, created_at, updated_at) VALUES ('A1', '可乐', '2025-01-01 00:00:00', "
             "'2025-01-01 00:00:00');");
    EXPECT_EQ(gate()["prompt_set_password"], true);
    // A stored '0' differs from no row at all: the choice has been made, so the prompt stops
    // although the item is still there.
    exec("INSERT INTO app_setting (key, value, updated_at) VALUES ('local_password_enabled', '0', '');");
    EXPECT_EQ(gate()["prompt_set_password"], false);
    // Both parts are set together, the switch and a hash. The last step of this test shows that
    // the switch alone does not make the password required.
    exec("UPDATE app_setting SET value = '1' WHERE key = 'local_password_enabled';"
             "UPDATE app_user SET password_hash = 'x' WHERE id = 1;");
    EXPECT_EQ(gate()["password_required"], true);
    EXPECT_EQ(gate()["prompt_set_password"], false);

    // A change committed by another process (a one-shot command clearing the password).
    {
        // A connection of its own, outside the server's, so the server can learn of the change
        // only from the database. The block closes it before the next request.
        const Connection other = open_connection(mdb.path(), OpenMode::read_write);
        // The timeout lets the update wait up to 5000 ms for a lock held by the server instead of
        // failing at once.
        exec_sql(other.get(), "PRAGMA busy_timeout=5000; UPDATE app_user SET password_hash = '' WHERE id = 1;");
    }
    EXPECT_EQ(gate()["password_required"], false);
    EXPECT_EQ(gate()["prompt_set_password"], true);
}

// Uses a viewer, the session whose name and role must come back, which also shows that reading
// diagnostics does not take an administrator.
TEST_F(SystemRoutes, DiagnosticsNamesTheCallerAndTheListeningAddress) {
    start_server("server");
    const auto viewer = session_of("reader", "viewer");
    const auto body = client().send_as(viewer, "GET", "/api/diagnostics").json();
    EXPECT_EQ(body["user"], "reader");
    EXPECT_EQ(body["role"], "viewer");
    EXPECT_EQ(body["mode"], "server");
    EXPECT_EQ(body["listen"], "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(body["migrations"], 53);
    EXPECT_EQ(body["schema_version"], 53);
    EXPECT_EQ(body["database_path"], mdb.path().string());
    EXPECT_GT(body["database_bytes"].get<std::int64_t>(), 0);
    EXPECT_EQ(body["backup_dir"], (mdb.path().parent_path() / "backups").string());
    EXPECT_EQ(body["build"]["profile"], "release");
    // These values change with each build, so only their type is checked.
    for (const char* key : {"compiler", "date", "time", "standard"}) EXPECT_TRUE(body["build"][key].is_string());
}

TEST_F(SystemRoutes, TheLaunchTokenAdmitsTheAdministratorOnce) {
    start_server("local", kToken);
    // Dropping the first character and appending a 0 gives 31 zeros, 32 fs and one zero: still 64
    // characters, so the refusal cannot come from the length.
    EXPECT_EQ(trade(kToken.substr(1) + "0").status, 401);  // a wrong token does not spend it
    EXPECT_EQ(trade("").status, 401);

    const auto reply = trade(kToken);
    // Stops the test on a refusal, since everything below reads fields that only a successful
    // trade returns.
    ASSERT_EQ(reply.status, 200);
    const auto body = reply.json();
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["user"], "admin");
    EXPECT_EQ(body["role"], "admin");
    EXPECT_EQ(body["must_change_password"], false);
    const std::string csrf = body["csrf"];
    EXPECT_EQ(csrf.size(), 64u);
    EXPECT_EQ(csrf.find_first_not_of("0123456789abcdef"), std::string::npos);

    const std::string cookie = reply.header("Set-Cookie");
    ASSERT_TRUE(cookie.starts_with("sid=")) << cookie;
    // "sid=" takes four characters, so the token starts at offset 4. Rebuilding the whole header
    // from these 64 characters on the next line proves the token is exactly that long, as a longer
    // one would leave characters before the semicolon.
    const std::string token = cookie.substr(4, 64);
    EXPECT_EQ(cookie, "sid=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=1830");
    // The table keeps the hash of the session token; the count after it shows that the token
    // itself is not what is stored.
    EXPECT_EQ(mdb.query_text("SELECT token_hash FROM app_session;"), hash_session_token(token));
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM app_session WHERE token_hash = '" + token + "';"), 0);
    EXPECT_EQ(mdb.query_text("SELECT actor || '|' || action || '|' || entity || '|' || detail FROM audit_log "
                             "WHERE action = 'login';"),
              "admin|login|auth|单机令牌");
    // The cookie value and the csrf value from the trade together form a working session.
    EXPECT_EQ(client().send_as({token, csrf}, "GET", "/api/diagnostics").json()["user"], "admin");

    const auto again = trade(kToken);
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.body, R"({"code":"UNAUTHORIZED","message":"访问凭据无效或已过期"})");
}

TEST_F(SystemRoutes, TheLaunchTokenExpiresAfterTenMinutes) {
    start_server("local", kToken);
    // Moves the fixture's clock one second past the lifetime instead of sleeping. Using the
    // constant keeps the test right if the lifetime changes.
    clock.advance(LaunchToken::kLifetime + std::chrono::seconds(1));
    EXPECT_EQ(trade(kToken).status, 401);
}

TEST_F(SystemRoutes, TheLaunchTokenWaitsWhileTheLocalPasswordIsRequired) {
    start_server("local", kToken);
    exec("UPDATE app_user SET password_hash = 'x' WHERE id = 1;"
             "INSERT INTO app_setting (key, value, updated_at) VALUES ('local_password_enabled', '1', '');");
    // This refusal must leave the token unspent: once the setting is turned off, the same token is
    // accepted below.
    const auto refused = trade(kToken);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"code":"LOCAL_PASSWORD_REQUIRED","message":"已设置本机口令，请先输入口令"})");
    exec("UPDATE app_setting SET value = '0' WHERE key = 'local_password_enabled';");
    EXPECT_EQ(trade(kToken).status, 200);
}

TEST_F(SystemRoutes, ADisabledAdministratorSpendsTheTokenAndIsRefused) {
    start_server("local", kToken);
    exec("UPDATE app_user SET status = 0 WHERE id = 1;");
    const auto reply = trade(kToken);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, R"({"code":"USER_DISABLED","message":"内置管理员已停用"})");
    // Enabling the account again rules it out as the cause of the next refusal: the 401 shows that
    // the first attempt used up the token, unlike the refusal for a required local password.
    exec("UPDATE app_user SET status = 1 WHERE id = 1;");
    EXPECT_EQ(trade(kToken).status, 401);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM app_session;"), 0);
}

TEST_F(SystemRoutes, NetworkModeHasNoLaunchTokenEntry) {
    // The server is given the very token that is then offered, so the refusal comes from the mode
    // and not from a mismatch.
    start_server("server", kToken);
    const auto reply = trade(kToken);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, R"({"code":"FORBIDDEN","message":"网络版请使用用户名与口令登录"})");
}

TEST_F(SystemRoutes, TheShutdownTokenFileIsPrivateAndStopsTheServerOnce) {
    start_server("local");
    // Copied before any request, because the accepted shutdown deletes the file.
    const std::string token = shutdown_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_TRUE(vantri::test::has_mode(token_file(), 0600));
    auto c = client();

    // A wrong token of the right length. It must neither remove the file nor stop the server, or
    // the correct attempt below could not succeed.
    const auto wrong = c.post("/api/system/shutdown", "", {{"X-Vantri-Shutdown-Token", std::string(64, '0')}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(server->is_running());
    const auto missing = c.post("/api/system/shutdown");
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.body, R"({"code":"UNAUTHORIZED","message":"未登录或会话已过期"})");

    const auto ok = c.post("/api/system/shutdown", "", {{"X-Vantri-Shutdown-Token", token}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"status":"stopping"})");
    // The file is already gone when the answer arrives, so the token cannot be used again while
    // the server is still stopping.
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(stops_by_itself());
    EXPECT_EQ(mdb.query_text("SELECT entity || '|' || detail FROM audit_log WHERE action = 'shutdown';"),
              "system|来源=token 客户端=127.0.0.1");
}

TEST_F(SystemRoutes, AnAdminSessionShutsDownWithoutSpendingTheToken) {
    start_server("server");
    const std::string token = shutdown_token();
    auto c = client();
    const auto operator_session = session_of("clerk", "operator");
    const auto refused = c.send_as(operator_session, "POST", "/api/system/shutdown");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"code":"FORBIDDEN","message":"仅管理员可关闭服务"})");
    // The administrator's cookie alone, without the csrf value that send_as also receives, is not
    // enough.
    EXPECT_EQ(c.send("POST", "/api/system/shutdown", "", {{"Cookie", "sid=" + admin_session().token}}).status, 403);

    const auto ok = c.send_as(admin_session(), "POST", "/api/system/shutdown");
    EXPECT_EQ(ok.status, 200);
    // A stop authorised by a session leaves the token file in place with its content unchanged, in
    // contrast to a stop by token.
    EXPECT_TRUE(std::filesystem::exists(token_file()));
    EXPECT_EQ(shutdown_token(), token);
    EXPECT_TRUE(stops_by_itself());
    EXPECT_EQ(mdb.query_text("SELECT actor || '|' || detail FROM audit_log WHERE action = 'shutdown';"),
              "admin|来源=session 客户端=127.0.0.1");
}

TEST_F(SystemRoutes, ShutdownFromAnotherMachineIsRefusedEvenWithTokenOrAdminSession) {
    const std::string address = non_loopback_ipv4();
    if (address.empty()) GTEST_SKIP() << "no non-loopback address on this machine";
    // Listening on all IPv4 interfaces makes the server reachable through the machine's
    // non-loopback address, so a local client can play the remote one.
    start_server("server", std::string(64, 'a'), "0.0.0.0");
    HttpTestClient remote(port, address);
    // Two sets of headers: the valid token alone, then the token with the administrator's cookie.
    // Neither outweighs the origin of the request.
    for (const auto& headers : {httplib::Headers{{"X-Vantri-Shutdown-Token", shutdown_token()}},
                                httplib::Headers{{"X-Vantri-Shutdown-Token", shutdown_token()},
                                                 {"Cookie", "sid=" + admin_session().token}}}) {
        const auto reply = remote.send("POST", "/api/system/shutdown", "", headers);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, R"({"code":"FORBIDDEN","message":"仅允许本机访问"})");
    }
    const auto admin = admin_session();
    EXPECT_EQ(remote.send_as(admin, "POST", "/api/system/shutdown").status, 403);
    // The same remote session is answered here, so the refusals above concern the shutdown route
    // and not the session or the address in general.
    EXPECT_EQ(remote.send_as(admin, "GET", "/api/diagnostics").json()["listen"], "0.0.0.0:" + std::to_string(port));
    EXPECT_TRUE(server->is_running());
    EXPECT_TRUE(std::filesystem::exists(token_file()));
}

TEST_F(SystemRoutes, AnOperatorWithTheTokenMayShutDown) {
    start_server("server");
    // The same role is refused without the token in the session test above, so it is the header
    // that grants the stop.
    const auto ok = client().send_as(session_of("clerk", "operator"), "POST", "/api/system/shutdown", "",
                                     {{"X-Vantri-Shutdown-Token", shutdown_token()}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(stops_by_itself());
}

TEST_F(SystemRoutes, ConcurrentShutdownsAreAllAnsweredAndStopOnce) {
    start_server("server");
    const auto admin = admin_session();
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Each thread makes its own client, and the counter is atomic because the threads
            // raise it at the same time.
            if (client().send_as(admin, "POST", "/api/system/shutdown").status == 200) ++answered;
        });
    }
    for (auto& t : threads) t.join();
    // One to four answers of 200 are accepted, since a request may reach a listener that is
    // already closing.
    EXPECT_GE(answered.load(), 1);
    EXPECT_TRUE(stops_by_itself());
    EXPECT_EQ(stop_hook_runs.load(), 1);
    // Audit rows follow the accepted requests while the stop hook runs once: three answers of 200
    // mean three rows and one run.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'shutdown';"), answered.load());
}

TEST_F(SystemRoutes, BindingATakenPortFailsNamingHostAndPort) {
    start_server("server");
    HttpServer other(db(), services.settings, maintenance, ServerInfo{}, "");
    try {
        other.bind("127.0.0.1", port);
        // Reached only if bind does not throw. It records the failure without ending the test, so
        // the second case still runs.
        ADD_FAILURE() << "bound a taken port";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "BIND_FAILED");
        EXPECT_EQ(std::string(e.what()), "无法监听 127.0.0.1:" + std::to_string(port));
    }
    try {
        // The address comes from a range reserved for documentation, so the machine should not own
        // it. Port 0 asks the system for a free port, which leaves the address as the only reason
        // to fail, and the message repeats the 0 as given.
        other.bind("203.0.113.1", 0);
        ADD_FAILURE() << "bound a foreign address";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "无法监听 203.0.113.1:0");
    }
}
