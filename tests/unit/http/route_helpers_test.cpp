/*
 * Checks the helpers that stand between a route's handler and the HTTP library: reading the body
 * as JSON, mapping error codes to statuses, writing answers and guarding a handler by permission.
 * Requests and responses are built in memory and no server runs. The guard test differs from the
 * rest: it loads role permissions from a migrated database and sets the role in the shared request
 * context, which it has to clear at the end.
 */
#include "http/route_helpers.h"

#include "core/request_context.h"
#include "core/role_permissions.h"
#include "support/migrated_db.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantri;

namespace {

httplib::Request with_body(std::string body) {
    httplib::Request req;
    req.body = std::move(body);
    return req;
}

void expect_json_headers(const httplib::Response& res) {
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
    // Response headers are a multimap, so setting one twice can leave two entries; the count
    // catches a helper that adds the header again.
    EXPECT_EQ(res.get_header_value_count("Cache-Control"), 1u);
}

}  // namespace

TEST(ParseJsonBody, EmptyBodyIsAnEmptyObjectAndOtherValuesPassUnchanged) {
    // The empty body is handled apart from parsing, since an empty text is not valid JSON. A
    // literal null below is valid and stays null instead of becoming an object.
    EXPECT_EQ(parse_json_body(with_body("")), nlohmann::json::object());
    EXPECT_EQ(parse_json_body(with_body("[1,2]")), nlohmann::json::array({1, 2}));
    EXPECT_TRUE(parse_json_body(with_body("null")).is_null());
    EXPECT_EQ(parse_json_body(with_body(" {\"a\":1}\n")), nlohmann::json({{"a", 1}}));
}

TEST(ParseJsonBody, RefusesBlanksTrailingTextCommentsBadUtf8AndNumbersOutOfRange) {
    // A single blank is refused although an empty body is accepted. The last two are well formed
    // but exceed the range of a double, which the JSON library reports with a different exception
    // from a syntax error; both have to end as BAD_REQUEST.
    for (const char* body : {" ", "\n", "{} x", "{}{}", "/*c*/{}", "{\"a\":1,}", "{\"a\":\"\xff\"}", "{\"x\":1e400}",
                             "[-1e999]"}) {
        try {
            parse_json_body(with_body(body));
            ADD_FAILURE() << "accepted: " << body;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "BAD_REQUEST");
            EXPECT_STREQ(e.what(), "请求体不是合法 JSON");
        }
    }
}

TEST(StatusForCode, FollowsTheCodeTable) {
    struct Case {
        const char* code;
        int status;
    } cases[] = {
        {"NOT_FOUND", 404},        {"FORBIDDEN", 403},         {"ACCOUNT_LOCKED", 429}, {"DUPLICATE", 409},
        {"DUPLICATE_CODE", 409},   {"DUPLICATE_NAME", 409},    {"VERSION_CONFLICT", 409}, {"BIND_FAILED", 500},
        {"INTERNAL", 500},         {"DB_STEP", 400},           {"INVALID_INPUT", 400},  {"duplicate_code", 400},
        {"NOT_FOUND_X", 400},      {"", 400},                  {"DISK_FULL", 507},      {"DISK_FULL_X", 400},
        {"UNAUTHORIZED", 401},     {"CSRF_INVALID", 403},      {"BACKUP_BUSY", 409},    {"LENGTH_REQUIRED", 411},
        {"PAYLOAD_TOO_LARGE", 413}, {"API_VERSION_UNSUPPORTED", 426}, {"TOO_MANY_ATTEMPTS", 429},
        {"DB_CORRUPT", 500},       {"MAINTENANCE_MODE", 503},  {"NO_WEB_ASSET", 503},   {"DB_BUSY", 503},
        {"DB_EXEC", 400},
        // Answered with statuses of their own on one route only, otherwise the caller's mistake.
        {"INVALID_CREDENTIALS", 400}, {"LOGIN_BUSY", 400},     {"BACKUP_FAILED", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(status_for_code(c.code), c.status) << c.code;
}

TEST(StatusForCode, ARowNamingARouteHoldsForThatRouteAlone) {
    struct Case {
        const char* code;
        const char* path;
        int status;
    } cases[] = {
        {"INVALID_CREDENTIALS", "/api/login", 401},  {"INVALID_CREDENTIALS", "/api/password/change", 400},
        {"INVALID_CREDENTIALS", "/api/login/", 400}, {"LOGIN_BUSY", "/api/login", 503},
        {"BACKUP_FAILED", "/api/backup", 500},       {"BACKUP_FAILED", "/api/items/import", 400},
        {"DB_CORRUPT", "/api/backup", 503},          {"DB_CORRUPT", "/api/items", 500},
        {"NOT_FOUND", "/api/login", 404},            {"DUPLICATE_CODE", "/api/backup", 409},
    };
    for (const auto& c : cases) EXPECT_EQ(status_for_code(c.code, c.path), c.status) << c.code << " " << c.path;

    httplib::Response res;
    // The path has to be handed on to the status lookup; without it BACKUP_FAILED would be
    // answered with 400.
    send_app_error(res, AppError("BACKUP_FAILED", "磁盘已满"), "/api/backup");
    EXPECT_EQ(res.status, 500);
    expect_json_headers(res);
}

TEST(SendAnswers, SuccessAndErrorsCarryTheJsonHeadersAndCompactSortedText) {
    httplib::Response ok;
    // The keys are given as b, a and come out as a, b, because the JSON library keeps object
    // members sorted by key.
    send_json(ok, {{"b", 1}, {"a", "货"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"a\":\"货\",\"b\":1}");
    expect_json_headers(ok);

    httplib::Response report;
    send_json(report, 400, {{"errors", {1}}});
    EXPECT_EQ(report.status, 400);
    EXPECT_EQ(report.body, "{\"errors\":[1]}");
    expect_json_headers(report);

    httplib::Response app;
    send_app_error(app, AppError("DUPLICATE_CODE", "编码已存在: KG"));
    EXPECT_EQ(app.status, 409);
    EXPECT_EQ(app.body, "{\"code\":\"DUPLICATE_CODE\",\"message\":\"编码已存在: KG\"}");
    expect_json_headers(app);

    httplib::Response internal;
    send_internal_error(internal, std::out_of_range("stoll"));
    EXPECT_EQ(internal.status, 500);
    EXPECT_EQ(internal.body, "{\"code\":\"INTERNAL\",\"message\":\"服务器内部错误: stoll\"}");
    expect_json_headers(internal);
}

TEST(SendAnswers, MessagesWithInvalidUtf8StillGiveValidJson) {
    httplib::Response res;
    send_error(res, 400, "IO", "bad \xff\xfe bytes");
    EXPECT_EQ(res.status, 400);
    const auto parsed = nlohmann::json::parse(res.body);
    // Two bad bytes become two replacement characters, EF BF BD each. With its default settings
    // the JSON library would throw on invalid UTF-8 while writing the answer.
    EXPECT_EQ(parsed["message"], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

TEST(Guard, RunsTheHandlerOnlyForARoleHoldingThePermissionOrTheWildcard) {
    test::MigratedDb mdb;
    // The permissions have to be loaded before the guarded handler is called, because the guard
    // looks the role up in them.
    load_role_permissions(mdb.db());
    int calls = 0;
    const Handler guarded = guard("setting.write", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        res.status = 204;
    });
    struct Case {
        const char* role;
        int status;
    } cases[] = {{"admin", 204}, {"operator", 204}, {"viewer", 403}, {"", 403}, {"Admin", 403}};
    for (const auto& c : cases) {
        // The guard takes the role from the request context, not from the request, so the same
        // empty request gives different answers. "Admin" shows that case matters.
        request_context().role = c.role;
        httplib::Response res;
        guarded(httplib::Request{}, res);
        EXPECT_EQ(res.status, c.status) << c.role;
        if (c.status == 403) {
            EXPECT_EQ(res.body, R"({"code":"FORBIDDEN","message":"没有权限执行该操作: setting.write"})");
        }
    }
    // Two of the five roles pass. The count shows that a refused call did not run the handler at
    // all, which a 403 alone would not prove.
    EXPECT_EQ(calls, 2);
    // The context outlives this test, so the last role would otherwise leak into later ones.
    request_context() = RequestContext{};
}
