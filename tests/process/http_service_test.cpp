// The HTTP service of the real vantri-server process: the standalone access link and
// launch token, the request gate's refusals, shutdown and the access log.
#include "serving.h"

#include "core/db/db.h"
#include "core/token.h"
#include "support/build_paths.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;

namespace {

// std::regex, since GoogleTest's own patterns are the simple kind where it is built
// without POSIX regular expressions (MinGW).
const std::regex kHex64("[0-9a-f]{64}");

// Fixture that gives each test its own sandbox and a real server process started from it. A test
// may end the server itself; TearDown copes with both outcomes.
class Standalone : public ::testing::Test {
protected:
    void SetUp() override {
        server = sandbox.start();
        // Fills link with the port and launch token the server printed. Every later client() call
        // needs that port, so this must come before any request.
        expect_access_link(*server, link);
    }
    void TearDown() override {
        // A zero timeout only polls. It yields a status when the test has already shut the server
        // down, and then there is nothing left to stop; otherwise the server is still running and
        // must stop cleanly.
        if (server->wait_exit(std::chrono::milliseconds(0))) return;
        expect_clean_stop(*server);
    }

    HttpTestClient client() { return HttpTestClient(link.port); }
    // Read from disk on each call, because the file is gone once the server has stopped.
    std::string shutdown_token() { return read_file(sandbox.data_dir() / ".shutdown-token"); }
    std::string log_text() { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    // Declared before server and so destroyed after it: the process object goes first, then the
    // sandbox holding the data directory it was started on.
    ServerSandbox sandbox;
    std::unique_ptr<ServerProcess> server;
    AccessLink link;
};

}  // namespace

TEST_F(Standalone, PrintsTheAddressAndTheAccessLinkTogetherAsTheOnlyLinkLine) {
    const std::string out = server->output(Stream::out);
    const std::string base = "http://127.0.0.1:" + std::to_string(link.port);
    // Compared as one contiguous block, so a line printed in between would fail too. The v53 here
    // and schema_version in the health test have to change together.
    EXPECT_THAT(out, HasSubstr("数据库结构版本: v53\n服务地址: " + base + "\n访问地址: " + base + "/#t=" + link.token +
                               "\n当前构建未包含 WebView 壳，请用浏览器打开上面的访问地址。\n"));
    // First and last occurrence coincide only if there is a single one; the check above has
    // already shown that there is at least one.
    EXPECT_EQ(out.find("/#t="), out.rfind("/#t="));
    EXPECT_THAT(log_text(), HasSubstr("] 监听 127.0.0.1:" + std::to_string(link.port) + "\n"));
}

TEST_F(Standalone, HealthAnswersWithoutASession) {
    const auto reply = client().get("/api/health");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    const auto body = reply.json();
    EXPECT_EQ(body["api_version"], 1);
    EXPECT_EQ(body["mode"], "local");
    EXPECT_EQ(body["schema_version"], 53);
    // Compared as a whole object, so an added or missing field fails as well as a changed value.
    EXPECT_EQ(body["local_gate"],
              nlohmann::json({{"password_required", false}, {"prompt_set_password", false}, {"remember_enabled", true}}));
    EXPECT_TRUE(body["backup"].is_object());
    EXPECT_EQ(body["backup"]["database_writable"], true);
    // A server started on a day without a backup makes the daily one at once, beside serving.
    EXPECT_TRUE(eventually([&] { return client().get("/api/health").json()["backup"]["due"] == false; }));
    // The sandbox began without backups, and due turned false only through the daily one, so
    // exactly one is expected.
    EXPECT_EQ(client().get("/api/health").json()["backup"]["count"], 1);
}

// The request reaches the right port either way; only the Host header differs. Even localhost is
// refused, for the page as well as for the API.
TEST_F(Standalone, OnlyTheBoundAddressAndPortMayBeNamedAsHost) {
    for (const char* path : {"/api/health", "/"}) {
        const auto reply = client().get(path, {{"Host", "localhost:" + std::to_string(link.port)}});
        EXPECT_EQ(reply.status, 403) << path;
        EXPECT_EQ(reply.json()["message"], "仅允许本机访问");
    }
    // The counterpart: with the client's own Host header the same page is served.
    EXPECT_EQ(client().get("/").header("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(Standalone, ThePrintedTokenAdmitsTheAdministratorOnceAndOnlyItsHashIsStored) {
    const auto reply = client().post("/api/session", R"({"token":")" + link.token + "\"}");
    ASSERT_EQ(reply.status, 200);
    const auto body = reply.json();
    EXPECT_EQ(body["user"], "admin");
    EXPECT_EQ(body["role"], "admin");
    EXPECT_TRUE(std::regex_match(body["csrf"].get<std::string>(), kHex64)) << body;
    const std::string cookie = reply.header("Set-Cookie");
    // regex_match must cover the whole header, so an extra, missing or reordered cookie attribute
    // fails.
    EXPECT_TRUE(std::regex_match(cookie, std::regex("sid=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict; Max-Age=1830")))
        << cookie;

    // The same token a second time: the first exchange used it up.
    const auto again = client().post("/api/session", R"({"token":")" + link.token + "\"}");
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.json()["message"], "访问凭据无效或已过期");

    Db db(sandbox.data_dir() / "app.db", 1);
    // substr(4, 64) skips the four characters of "sid=" and takes the 64 hex digits after them. A
    // single row holding their hash shows that the raw token is not in that column and that the
    // refused second exchange added no session.
    EXPECT_EQ(sql_rows(db, "SELECT token_hash FROM app_session;"),
              std::vector<std::string>{hash_session_token(cookie.substr(4, 64))});
}

TEST_F(Standalone, TheGateRefusesWritesWithoutCsrfAndBodiesItWillNotRead) {
    const SessionCookie admin = trade_launch_token(link);
    auto c = client();
    // The session cookie is valid and only the CSRF token is missing, hence 403 with its own code
    // and not 401.
    const auto no_csrf = c.send("POST", "/api/system/shutdown", "", {{"Cookie", "sid=" + admin.token}});
    EXPECT_EQ(no_csrf.status, 403);
    EXPECT_EQ(no_csrf.json()["code"], "CSRF_INVALID");

    const std::string head = "POST /api/login HTTP/1.1\r\nHost: " + c.host() + "\r\n";
    // 1048577 is 1024 * 1024 + 1, one byte over 1 MiB. No body follows, so the refusal has to come
    // from the declared length alone.
    EXPECT_EQ(raw_status(c.raw(head + "Content-Length: 1048577\r\n\r\n")), 413);
    // Now the oversized body is really sent, and the client must still get to read the answer with
    // its error code.
    const std::string big = c.raw(head + "Content-Length: 1048577\r\n\r\n" + std::string(1048577, 'x'));
    EXPECT_EQ(raw_status(big), 413);
    EXPECT_THAT(big, HasSubstr("PAYLOAD_TOO_LARGE"));
    // The chunk announces 5 bytes but only "ab" arrives. A server that tried to read the body
    // would wait for the rest; 411 has to come without it. The next request has a cut-off body and
    // no length at all.
    EXPECT_EQ(raw_status(c.raw(head + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", false, std::chrono::seconds(5))), 411);
    EXPECT_EQ(raw_status(c.raw(head + "\r\n{\"user", false, std::chrono::seconds(5))), 411);
    // No status yet means still running: neither the shutdown without CSRF nor the malformed
    // requests ended the process.
    EXPECT_TRUE(server->wait_exit(std::chrono::milliseconds(0)) == std::nullopt);
}

TEST_F(Standalone, TheShutdownTokenStopsTheServerOnceWithExitZero) {
    const std::string token = shutdown_token();
    ASSERT_TRUE(std::regex_match(token, kHex64)) << token;
    // Right length and alphabet but the wrong value, so it is the comparison that refuses it. The
    // checks below show that a failed attempt neither replaces the token nor stops the server.
    const auto wrong = client().post("/api/system/shutdown", "", {{"X-Vantri-Shutdown-Token", std::string(64, 'e')}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(shutdown_token(), token);
    EXPECT_EQ(client().get("/api/health").status, 200);

    const auto ok = client().post("/api/system/shutdown", "", {{"X-Vantri-Shutdown-Token", token}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"status":"stopping"})");
    // The answer is sent while the server is still stopping, so the token file and the last log
    // line are checked only after the process has exited.
    const auto status = server->wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, ExitStatus::with_code(0)) << server->output(Stream::err);
    EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / ".shutdown-token"));
    EXPECT_THAT(log_text(), HasSubstr("] 退出\n"));
}

TEST_F(Standalone, AnAdminSessionMayShutTheServerDown) {
    const SessionCookie admin = trade_launch_token(link);
    // send_as presents the session together with its CSRF token, unlike the bare cookie that the
    // gate refuses with 403.
    EXPECT_EQ(client().send_as(admin, "POST", "/api/system/shutdown").status, 200);
    const auto status = server->wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, ExitStatus::with_code(0));
}

TEST_F(Standalone, TheAccessLogHasOneLinePerAnswerAndNoForgedLines) {
    auto c = client();
    c.get("/api/health");
    c.get("/api/diagnostics");
    // %0d%0a decodes to a line break followed by text shaped like a log line of its own. Written
    // undecorated, it would pass for a real entry.
    c.raw("GET /x%0d%0a2025-01-01%2000:00:00.000%20[INFO]%20[tid:1]%20forged HTTP/1.1\r\nHost: " + c.host() +
          "\r\n\r\n");
    c.raw("BROKEN\r\n\r\n", true);
    // A worker logs its answer after sending it, so the lines may follow the answers.
    std::string log;
    // The result is deliberately not checked: on a timeout log keeps the last text read, and the
    // expectations below then show what is missing from it.
    eventually([&] {
        log = log_text();
        return log.find(" GET /api/health 200 ") != std::string::npos &&
               log.find(" GET /api/diagnostics 401 ") != std::string::npos &&
               log.find(" forged 404 ") != std::string::npos && log.find("] BROKEN  400\n") != std::string::npos;
    });
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\] GET /api/health 200 req=[0-9a-f]{16}\n)"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\] GET /api/diagnostics 401 req=[0-9a-f]{16}\n)"))) << log;
    // The doubled backslashes stand for literal \x0d\x0a text in the log: the line break is
    // escaped, and the entry stays on one line.
    EXPECT_THAT(log, HasSubstr("] GET /x\\x0d\\x0a2025-01-01 00:00:00.000 [INFO] [tid:1] forged 404 req="));
    EXPECT_THAT(log, testing::Not(HasSubstr("\n2025-01-01 00:00:00.000 [INFO] [tid:1] forged")));
    // Refused by the library before the gate: logged without the worker's last trace id.
    EXPECT_THAT(log, HasSubstr("] BROKEN  400\n"));
}

TEST_F(Standalone, OtherProgramsMayRenameAndDeleteTheLogWhileTheServerWritesIt) {
    const auto logs = sandbox.data_dir() / "logs";
    // Atomic because this thread sets it while the traffic thread reads it.
    std::atomic<bool> stop{false};
    std::thread traffic([&] {
        auto c = client();
        while (!stop) c.get("/api/health");
    });
    ASSERT_TRUE(eventually([&] { return log_text().find(" GET /api/health 200 ") != std::string::npos; }));
    // Each step happens while the requests above keep logging. The server's lines go on
    // into the moved (or deleted) file until it notices; then marked requests land in a
    // new app.log.
    const struct {
        // Path prefix of the requests sent after the step, which tells its log lines from the
        // background health traffic.
        const char* marker;
        std::function<void()> act;
    } steps[] = {
        {"/after-rename", [&] { std::filesystem::rename(logs / "app.log", logs / "app.log.moved"); }},
        {"/after-delete", [&] { std::filesystem::remove(logs / "app.log"); }},
    };
    std::string renamed_line;  // a marked line in the app.log begun after the rename
    for (const auto& step : steps) {
        EXPECT_NO_THROW(step.act()) << step.marker;
        // Numbers the requests so that each path is unique; a line such as "] GET /after-rename/3
        // " then identifies one particular log file.
        int sent = 0;
        std::smatch found;
        const std::regex marked(std::string(R"(\] GET )") + step.marker + R"(/\d+ )");
        // Declared outside the lambda because found holds iterators into it, which are still used
        // after eventually returns.
        std::string text;
        // Until then a deleted file may keep its name (Windows, while a handle is open).
        EXPECT_TRUE(eventually([&] {
            client().get(std::string(step.marker) + "/" + std::to_string(sent++));
            text = log_text();
            // In the first step a marked line in app.log is enough. In the second, the line
            // remembered from the first must also be gone, which proves that app.log is a new file
            // and not the deleted one still being written.
            return std::regex_search(text, found, marked) &&
                   (renamed_line.empty() || text.find(renamed_line) == std::string::npos);
        })) << step.marker;
        if (renamed_line.empty() && !found.empty()) renamed_line = found.str();
    }
    stop = true;
    traffic.join();
    const std::string moved = read_file(logs / "app.log.moved");
    EXPECT_THAT(moved, HasSubstr("] 监听 127.0.0.1:"));
    // The moved file has the startup line, so it is the original log, and the server had let go of
    // it before the delete step.
    EXPECT_THAT(moved, testing::Not(HasSubstr(" GET /after-delete/")));
    // An empty string is contained in every text, so the next check would fail misleadingly if no
    // line had been remembered.
    ASSERT_FALSE(renamed_line.empty());
    EXPECT_THAT(log_text(), testing::Not(HasSubstr(renamed_line)));
    EXPECT_THAT(log_text(), HasSubstr(" GET /after-delete/"));
}

TEST(NetworkMode, ASecondServerOnATakenPortFailsToStart) {
    // Chosen up front so that both servers can be given the same port. Each has its own sandbox,
    // leaving the port as the only thing they compete for.
    const int port = free_loopback_port();
    ServerSandbox first_sandbox;
    auto first = first_sandbox.start({"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)});
    const auto bound = wait_for_service_port(*first);
    ASSERT_EQ(bound, port) << first->output(Stream::out) << first->output(Stream::err);
    ASSERT_TRUE(first->wait_for_output(Stream::out, "--set-password admin\n"));  // the warning follows the address
    EXPECT_THAT(first->output(Stream::out),
                HasSubstr("服务地址: http://127.0.0.1:" + std::to_string(port) +
                          "/\n局域网访问时，把监听地址换成本机 IP；使用用户名与口令登录。\n"
                          "警告: 内置管理员尚未设置口令。请先执行（服务可先停止）:\n"
                          "  VANTRI_PASSWORD=<新口令> " +
                          server_bin() + " --data <数据目录> --set-password admin\n"));
    // With --server no launch link is printed; users sign in with name and password.
    EXPECT_EQ(first->output(Stream::out).find("/#t="), std::string::npos);

    ServerSandbox second_sandbox;
    const auto second = second_sandbox.run({"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)});
    EXPECT_EQ(second.status, ExitStatus::with_code(1));
    EXPECT_THAT(second.err, HasSubstr("启动失败: 无法监听 127.0.0.1:" + std::to_string(port) + "\n"));

    // The failed second start must not have disturbed the server that holds the port.
    EXPECT_EQ(HttpTestClient(port).get("/api/health").json()["mode"], "server");
    // This test has no fixture, so it stops its server itself.
    expect_clean_stop(*first);
}
