/*
 * Sends requests to a running server and checks which ones reach a route and which are turned
 * away, whether for their host, API version, declared length, session, CSRF token, a pending
 * password change or stopped writes. Each test calls start_server first, in "local" or "server"
 * mode, and then makes its client and any session it needs. Some tests change shared state
 * directly, such as the pause flag, the damage note or a user row, and expect the server to act on
 * it. A status from a later stage, such as 401 or 404, often serves as proof that an earlier check
 * let the request pass.
 */
#include "support/server_fixture.h"

#include <thread>

using namespace vantri;
using namespace vantri::test;

namespace {

// A missing field gives an empty string, so the comparison fails with a readable message instead
// of an exception. The body must still be a JSON object, since value() throws on anything else.
std::string message_of(const HttpReply& reply) { return reply.json().value("message", std::string()); }
std::string code_of(const HttpReply& reply) { return reply.json().value("code", std::string()); }

class Gate : public ServerFixture {};

}  // namespace

TEST_F(Gate, StandaloneModeRefusesAnyHostButTheBoundAddressAndPort) {
    start_server("local");
    auto c = client();
    EXPECT_EQ(c.get("/api/health").status, 200);
    // Each host is wrong in its own way: a name in place of the address, no port, the next port,
    // and a foreign name. Only the Host header changes, and static files are refused just as API
    // paths are.
    for (const std::string& host : {"localhost:" + std::to_string(port), std::string("127.0.0.1"),
                                   "127.0.0.1:" + std::to_string(port + 1), std::string("evil.example")}) {
        for (const char* path : {"/api/health", "/", "/app.js"}) {
            const auto reply = c.get(path, {{"Host", host}});
            EXPECT_EQ(reply.status, 403) << host << path;
            EXPECT_EQ(code_of(reply), "FORBIDDEN");
            EXPECT_EQ(message_of(reply), "仅允许本机访问");
        }
    }
}

TEST_F(Gate, NetworkModeAcceptsAnyHost) {
    start_server("server");
    EXPECT_EQ(client().get("/api/health", {{"Host", "shop.lan:8080"}}).status, 200);
}

TEST_F(Gate, ApiVersionOtherThanZeroOrOneIsRefusedExceptOnHealth) {
    start_server("server");
    auto c = client();
    // No session is sent, so 401 means the version was accepted and the request stopped at the
    // session check. The header is read as a leading whole number: " 1", "1.5" and "01" all count
    // as 1.
    for (const char* accepted : {"1", "0", " 1", "1.5", "01"}) {
        EXPECT_EQ(c.get("/api/diagnostics", {{"X-API-Version", accepted}}).status, 401) << accepted;
    }
    // "v1" has no leading number and must not pass as 0, and "99999999999" does not fit in 32 bits
    // and must not wrap round to an accepted value. The message repeats the header as it was sent.
    for (const char* refused : {"2", "-1", "v1", "99999999999"}) {
        const auto reply = c.get("/api/diagnostics", {{"X-API-Version", refused}});
        EXPECT_EQ(reply.status, 426) << refused;
        EXPECT_EQ(code_of(reply), "API_VERSION_UNSUPPORTED");
        EXPECT_EQ(message_of(reply), std::string("客户端 API 版本不兼容：服务端 1，客户端 ") + refused);
    }
    EXPECT_EQ(c.get("/api/health", {{"X-API-Version", "7"}}).status, 200);
    EXPECT_EQ(c.get("/favicon.ico", {{"X-API-Version", "7"}}).status, 200);
}

TEST_F(Gate, MaintenanceRefusesWritesOnApiPathsOnly) {
    start_server("local");
    maintenance.writes_paused_flag = true;  // as a restore holds the database
    auto c = client();
    const auto admin = admin_session();
    EXPECT_EQ(c.send_as(admin, "GET", "/api/diagnostics").status, 200);
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        // The answer is 503 whatever the path under /api/, so the pause does not depend on the
        // route.
        const auto reply = c.send_as(admin, method, "/api/anything", "{}");
        EXPECT_EQ(reply.status, 503) << method;
        EXPECT_EQ(message_of(reply), "正在进行数据库恢复，写操作已暂停，请稍后重试");
    }
    // Signing in is a write as well and is held back during the pause, unlike after damage, where
    // it stays open.
    EXPECT_EQ(c.post("/api/session", R"({"token":"x"})").status, 503);
    EXPECT_EQ(c.post("/not-api", "{}").status, 404);
}

TEST_F(Gate, DamageFoundWhileServingRefusesEveryWriteButSignInRestoreAndBackupFromThenOn) {
    start_server("local");
    auto c = client();
    const auto admin = admin_session();
    // Shows that the same kind of write works and that health reports no damage beforehand, so the
    // refusals below can only come from the note.
    EXPECT_EQ(c.send_as(admin, "POST", "/api/units", R"({"code":"A","name":"A"})").status, 200);
    EXPECT_EQ(c.get("/api/health").json()["database_damage"], nullptr);

    db().damage().note("SQL 执行失败: database disk image is malformed");  // as a damaged read notes it
    // error() gives status, code and message as one string, so a single comparison covers all
    // three.
    const std::string refusal = "503 DB_CORRUPT 数据库文件已损坏，已停止写入。请在「备份与恢复」中恢复最近的完好备份。";
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        EXPECT_EQ(c.send_as(admin, method, "/api/units", R"({"code":"B","name":"B"})").error(), refusal) << method;
    }
    EXPECT_EQ(c.send_as(admin, "GET", "/api/units").status, 200);
    // Backup gives a message of its own, not the general refusal, which shows that the request got
    // past the block on writes.
    EXPECT_EQ(c.send_as(admin, "POST", "/api/backup").error(), "503 DB_CORRUPT 数据库文件已损坏，不能备份");
    EXPECT_EQ(c.send_as(admin, "POST", "/api/restore/precheck", R"({"file":"none.db"})").status, 200);
    // 401 and not 503: the sign-in was processed and only its token was wrong.
    EXPECT_EQ(c.post("/api/session", R"({"token":"x"})").status, 401);
    const auto health = c.get("/api/health").json();
    EXPECT_EQ(health["database_damage"]["code"], "DB_CORRUPT");
    EXPECT_FALSE(health["database_damage"]["since"].get<std::string>().empty());
}

TEST_F(Gate, DeclaredBodiesOverOneMebibyteAreRefusedBeforeTheyAreRead) {
    start_server("server");
    auto c = client();
    // Sends the headers and no body at all, so the status can only come from the declared length.
    auto headers_only = [&](const std::string& path, const std::string& length) {
        return raw_status(c.raw("POST " + path + " HTTP/1.1\r\nHost: " + c.host() + "\r\nContent-Length: " + length +
                                "\r\n\r\n"));
    };
    // One byte over the limit: 1024 × 1024 is 1048576.
    EXPECT_EQ(headers_only("/api/session", "1048577"), 413);
    EXPECT_EQ(headers_only("/api/session", "+1999995"), 413);  // the library would read a signed length
    EXPECT_EQ(headers_only("/api/session", "-1"), 413);
    // 5 × 1024 × 1024 is 5242880, exactly the import limit, so the size passes and the missing
    // session is what stops the request.
    EXPECT_EQ(headers_only("/api/items/import", "5242880"), 401);  // an import may be up to 5 MiB
    const std::string upload = c.raw("POST /api/items/import HTTP/1.1\r\nHost: " + c.host() +
                                     "\r\nContent-Length: 5242881\r\n\r\n");
    EXPECT_EQ(raw_status(upload), 413);
    EXPECT_TRUE(upload.ends_with(R"({"code":"PAYLOAD_TOO_LARGE","message":"文件超过 5 MB 上限，请拆分后再导入"})")) << upload;
    // A body of exactly the limit must pass the size check. How the login then answers a body of
    // spaces does not matter here.
    const auto exact = c.post("/api/login", std::string(1048576, ' '));
    EXPECT_NE(exact.status, 413);
    const auto reply = c.post("/api/login", std::string(1048577, ' '));
    if (reply.status != 0) {  // the client may fail to send the rest once the server has answered
        EXPECT_EQ(reply.status, 413);
        EXPECT_EQ(message_of(reply), "请求体超过 1MB 上限");
    }
    EXPECT_EQ(raw_status(c.raw("POST /api/login HTTP/1.1\r\nHost: " + c.host() +
                               "\r\nContent-Length: lots\r\n\r\n")),
              401);  // not a number: counts as 0 and passes on to the login, which refuses the empty name
}

TEST_F(Gate, ChunkedBodiesAndWritesWithoutLengthGet411AtOnce) {
    start_server("server");
    auto c = client();
    const std::string host = "Host: " + c.host() + "\r\n";
    // The body is never finished: only an answer that does not wait for it can arrive.
    const std::string chunked = c.raw("POST /api/login HTTP/1.1\r\n" + host +
                                      "Transfer-Encoding: chunked\r\n\r\n100000\r\nabc", false, std::chrono::seconds(5));
    // The chunk announces hexadecimal 100000, that is 1048576 bytes, and only three follow, so a
    // server that read the body first would still be waiting.
    EXPECT_EQ(raw_status(chunked), 411);
    EXPECT_NE(chunked.find("请求必须带 Content-Length"), std::string::npos);
    EXPECT_NE(chunked.find("LENGTH_REQUIRED"), std::string::npos);
    EXPECT_EQ(raw_status(c.raw("POST /api/login HTTP/1.1\r\n" + host + "\r\npartial body", false,
                               std::chrono::seconds(5))),
              411);
    // A path outside /api/ gets 411 too, so the length rule covers writes everywhere.
    EXPECT_EQ(raw_status(c.raw("PUT /x HTTP/1.1\r\n" + host + "\r\n", false, std::chrono::seconds(5))), 411);
    // DELETE may come without a length: it goes on to the session check and fails there.
    EXPECT_EQ(raw_status(c.raw("DELETE /api/x HTTP/1.1\r\n" + host + "\r\n")), 401);
}

TEST_F(Gate, ApiPathsOtherThanTheOpenOnesNeedASession) {
    start_server("local");
    auto c = client();
    EXPECT_EQ(c.get("/api/health").status, 200);
    EXPECT_EQ(c.post("/api/session", "{}").status, 401);  // reaches the route: the token is wrong
    // "/api/anything" gets the same 401 as the real routes, so without a session the answer does
    // not tell which paths exist.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/session"}, {"GET", "/api/diagnostics"}, {"GET", "/api/me"}, {"POST", "/api/session/logout"},
             {"GET", "/api/anything"}}) {
        const auto reply = c.send(method, path);
        EXPECT_EQ(reply.status, 401) << method << ' ' << path;
        EXPECT_EQ(message_of(reply), "未登录或会话已过期");
        EXPECT_EQ(reply.header("Set-Cookie"), "");
    }
    // A cookie alone is not enough: this id belongs to no session.
    EXPECT_EQ(c.get("/api/diagnostics", {{"Cookie", "sid=" + std::string(64, 'f')}}).status, 401);
    // The page itself must load without a session, or nobody could reach the sign-in form.
    EXPECT_EQ(c.get("/").status, 200);
}

TEST_F(Gate, WritesNeedTheSessionsCsrfToken) {
    start_server("server");
    auto c = client();
    const auto admin = admin_session();
    const httplib::Headers cookie{{"Cookie", "sid=" + admin.token}};
    // Three ways to lack the token: no header, an empty one, and the session id in its place. The
    // last shows that the CSRF token is a separate value that the cookie does not give away.
    for (const auto& headers : {cookie, httplib::Headers{{"Cookie", "sid=" + admin.token}, {"X-CSRF-Token", ""}},
                                httplib::Headers{{"Cookie", "sid=" + admin.token}, {"X-CSRF-Token", admin.token}}}) {
        const auto reply = c.send("POST", "/api/nothing", "{}", headers);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(code_of(reply), "CSRF_INVALID");
        EXPECT_EQ(message_of(reply), "请求缺少有效的 CSRF 令牌");
    }
    // With the right token the same request gets as far as the route lookup, which finds nothing.
    EXPECT_EQ(c.send_as(admin, "POST", "/api/nothing", "{}").status, 404);
    // Reads need only the cookie.
    EXPECT_EQ(c.send("GET", "/api/diagnostics", "", cookie).status, 200);
}

TEST_F(Gate, PendingPasswordChangeLetsOnlyThreePathsThrough) {
    start_server("server");
    const std::int64_t id = add_user(db(), "clerk", "operator");
    // Set before signing in, so the session belongs to a user who already has to change the
    // password.
    exec("UPDATE app_user SET must_change_password = 1 WHERE username = 'clerk';");
    const auto session = sign_in(db(), id);
    auto c = client();
    const auto refused = c.send_as(session, "GET", "/api/diagnostics");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(code_of(refused), "MUST_CHANGE_PASSWORD");
    EXPECT_EQ(message_of(refused), "请先修改口令后再使用其他功能");
    EXPECT_EQ(c.send_as(session, "GET", "/api/items").status, 403);
    // The user must still be able to see who is signed in and to sign out, and the static files
    // must load for the page to work.
    EXPECT_EQ(c.send_as(session, "GET", "/api/me").status, 200);
    EXPECT_EQ(c.send_as(session, "POST", "/api/session/logout").status, 200);
    EXPECT_EQ(c.send_as(session, "GET", "/app.js").status, 200);
}

TEST_F(Gate, ExceptionsBecomeJsonErrorsWithTheirStatus) {
    start_server("local");
    auto c = client();
    const auto bad_json = c.post("/api/session", "{");
    EXPECT_EQ(bad_json.status, 400);
    EXPECT_EQ(bad_json.body, R"({"code":"BAD_REQUEST","message":"请求体不是合法 JSON"})");
    // Valid JSON with a number where text is expected: the exception is not a planned refusal, so
    // it ends as 500. Only the start of the message is compared, as the rest is the exception's
    // own text.
    const auto wrong_type = c.post("/api/session", R"({"token":5})");
    EXPECT_EQ(wrong_type.status, 500);
    EXPECT_EQ(code_of(wrong_type), "INTERNAL");
    EXPECT_TRUE(message_of(wrong_type).starts_with("服务器内部错误: ")) << message_of(wrong_type);
    EXPECT_EQ(wrong_type.header("Cache-Control"), "no-store");
}

TEST_F(Gate, SuccessfulExportsAreAuditedAndRefusedOnesAreNot) {
    start_server("server");
    auto c = client();
    const auto admin = admin_session();
    EXPECT_EQ(c.send_as(admin, "GET", "/api/diagnostics?format=xlsx").status, 200);
    // Sent after the successful export and before the count, so an audit row written for a refused
    // request would make the count 2.
    EXPECT_EQ(c.get("/api/diagnostics?format=xlsx").status, 401);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'export';"), 1);
    // Joins the columns to check the row at once: the path is stored without its query, the query
    // goes into detail, and the actor is the signed-in user.
    EXPECT_EQ(mdb.query_text("SELECT entity || '|' || entity_no || '|' || detail || '|' || actor FROM audit_log "
                             "WHERE action = 'export';"),
              "report|/api/diagnostics|format=xlsx|admin");
}

TEST_F(Gate, EveryConnectionIsClosedAfterItsFirstAnswer) {
    start_server("server");
    auto c = client();
    const std::string one = "GET /api/health HTTP/1.1\r\nHost: " + c.host() + "\r\n\r\n";
    // Both requests go out together and neither asks for the connection to close, so closing it is
    // the server's own decision.
    const std::string answer = c.raw(one + one);
    EXPECT_EQ(raw_status(answer), 200);
    // The answer begins with "HTTP/1.1"; searching from offset 5 skips that one and would find
    // only a second status line.
    EXPECT_EQ(answer.find("HTTP/1.1", 5), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
}
