/*
 * Checks the text and decisions that the HTTP layer derives from a request: its access log line,
 * whether it counts as an export, the parameter summary kept for auditing, and whether an address
 * is the local machine. Each test calls a function directly and compares the result, so no server
 * or socket is involved.
 */
#include "http/access_log.h"
#include "http/export_audit.h"
#include "http/loopback.h"

#include <gtest/gtest.h>

using namespace vantri;

TEST(AccessLogLine, ShowsMethodPathStatusAndTraceId) {
    EXPECT_EQ(access_log_line("GET", "/api/me", 200, "0123456789abcdef"), "GET /api/me 200 req=0123456789abcdef");
    // An empty trace id drops the whole " req=" field instead of leaving it blank.
    EXPECT_EQ(access_log_line("POST", "/api/x", 400, ""), "POST /api/x 400");
}

TEST(AccessLogLine, EscapesControlBytesSoAPathCannotForgeALine) {
    const std::string line =
        access_log_line("GET", "/a\r\n2025-01-01 00:00:00.000 [INFO] [tid:1] POST /api/x 200\x7f", 404, "");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // The backslashes are doubled, so this looks for the visible text \x0d\x0a, not for the
    // control bytes themselves.
    EXPECT_NE(line.find("/a\\x0d\\x0a2025"), std::string::npos);
    EXPECT_NE(line.find("\\x7f 404"), std::string::npos);
}

TEST(ExportRequest, IsAGetOfAnExportPathOrOfCsvOrXlsxFormat) {
    auto make = [](const char* method, const char* path, const char* format) {
        httplib::Request req;
        req.method = method;
        req.path = path;
        if (format != nullptr) req.params.emplace("format", format);
        return req;
    };
    EXPECT_TRUE(is_export_request(make("GET", "/api/items/export", nullptr)));
    EXPECT_TRUE(is_export_request(make("GET", "/api/reports/stock", "xlsx")));
    EXPECT_TRUE(is_export_request(make("GET", "/api/reports/stock", "csv")));
    EXPECT_FALSE(is_export_request(make("GET", "/api/reports/stock", "json")));
    EXPECT_FALSE(is_export_request(make("GET", "/api/reports/stock", "CSV")));
    EXPECT_FALSE(is_export_request(make("GET", "/api/reports/stock", nullptr)));
    EXPECT_FALSE(is_export_request(make("POST", "/api/items/export", nullptr)));
}

TEST(ExportAuditDetail, JoinsParametersInKeyOrderKeepingRepeatedValuesInOrder) {
    httplib::Params params;
    params.emplace("to", "2025-03-31");
    params.emplace("format", "xlsx");
    params.emplace("id", "2");
    // Params is a multimap, which keeps equal keys in insertion order, so id=2 stays ahead of id=1
    // although the keys are sorted.
    params.emplace("id", "1");
    EXPECT_EQ(export_audit_detail(params), "format=xlsx&id=2&id=1&to=2025-03-31");
    EXPECT_EQ(export_audit_detail({}), "");
}

TEST(ExportAuditDetail, CutsLongDetailsAtFourHundredBytesWithoutSplittingACharacter) {
    httplib::Params ascii{{"q", std::string(500, 'a')}};
    const std::string cut = export_audit_detail(ascii);
    // The 400 bytes count "q=" plus 398 letters; the ellipsis comes on top.
    EXPECT_EQ(cut, "q=" + std::string(398, 'a') + "…");

    // "q=" + "a" leaves 397 bytes before the cut; a three-byte character would straddle it.
    std::string value = "a";
    while (value.size() < 500) value += "货";
    const std::string cut_utf8 = export_audit_detail({{"q", value}});
    EXPECT_EQ(cut_utf8.substr(0, 3), "q=a");
    // After "q=a", 397 bytes remain: 132 characters of three bytes fill 396, so the cut falls back
    // to 399.
    EXPECT_EQ(cut_utf8.size(), 399u + std::string("…").size());
    EXPECT_TRUE(cut_utf8.ends_with("货…"));
}

TEST(IsLoopbackAddress, AcceptsOnlyTheThreeLoopbackSpellings) {
    for (const char* yes : {"127.0.0.1", "::1", "::ffff:127.0.0.1", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(is_loopback_address(yes)) << yes;
    }
    for (const char* no : {"", "127.0.0.2", "10.0.0.1", "::2", "::ffff:127.0.0.2", "localhost", "127.0.0.1 "}) {
        EXPECT_FALSE(is_loopback_address(no)) << no;
    }
}
