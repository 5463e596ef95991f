// The audit-log list and its export through the real server: paging and lenient
// integers, the CSV and XLSX layouts read back by Python's csv module and openpyxl, the
// permission, and the audit row a download leaves.
#include "support/python_readers.h"
#include "support/server_fixture.h"

#include "core/text/utf8_text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantri;
using namespace vantri::test;

namespace {

// Starts a server for each test, so the audit rows one test plants or causes are not seen by the
// next.
class AuditRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }

    // `n` rows of the entity "probe", the first `with_id_7` of them with entity_id 7.
    void plant(int n, int with_id_7) {
        // The recursive query counts i from 1 to n and inserts all rows in one statement.
        // plant(250, 5) gives rows 1 to 5 the entity_id 7 and the others 106 to 350, so no further
        // row matches 7. n must be at least 1, since the first row is produced regardless.
        exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
             ") INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, request_id) "
             "SELECT '2025-03-01 10:00:00', 'admin', 'create', 'probe', CASE WHEN i <= " + std::to_string(with_id_7) +
             " THEN 7 ELSE 100 + i END, 'N' || i, 'd' || i, '127.0.0.1', 'req' FROM k;");
    }
    // Counts the rows that downloads leave, apart from the planted ones, whose action is "create"
    // or "update".
    std::int64_t export_rows() { return mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'export'"); }
};

TEST_F(AuditRoutes, PagesAreBoundedAndIntegersReadLeniently) {
    plant(250, 5);
    struct Case {
        const char* query;
        std::int64_t total;
        int page;
        int page_size;
        std::size_t items;
    };
    // A size that is unreadable or 0 becomes 50, and 1000 is cut to 200. An unreadable or negative
    // page becomes 1. Page 3 of 100 holds the remaining 250 - 200 = 50 rows. "7x" is read as 7,
    // while the negative entity_id drops the filter, so all 250 rows match.
    const Case cases[] = {
        {"entity=probe", 250, 1, 50, 50},
        {"entity=probe&page_size=1000", 250, 1, 200, 200},
        {"entity=probe&page=abc", 250, 1, 50, 50},
        {"entity=probe&page_size=abc", 250, 1, 50, 50},
        {"entity=probe&page_size=0", 250, 1, 50, 50},
        {"entity=probe&page=-3&page_size=100", 250, 1, 100, 100},
        {"entity=probe&page=3&page_size=100", 250, 3, 100, 50},
        {"entity=probe&entity_id=7x", 5, 1, 50, 5},
        {"entity=probe&entity_id=-5", 250, 1, 50, 50},
        {"entity=nothing", 0, 1, 50, 0},
    };
    for (const Case& c : cases) {
        const HttpReply reply = as_admin("GET", std::string("/api/audit-logs?") + c.query);
        // Stops on a failed request and prints its body, before the answer is parsed as a page.
        ASSERT_EQ(reply.status, 200) << c.query << reply.body;
        const nlohmann::json page = reply.json();
        EXPECT_EQ(page["total"], c.total) << c.query;
        EXPECT_EQ(page["page"], c.page) << c.query;
        EXPECT_EQ(page["page_size"], c.page_size) << c.query;
        EXPECT_EQ(page["items"].size(), c.items) << c.query;
    }
    const nlohmann::json newest = as_admin("GET", "/api/audit-logs?entity=probe&page_size=1").json()["items"][0];
    // The planted rows share one time, so newest first has to mean the last one inserted, N250.
    EXPECT_EQ(newest["entity_no"], "N250");
    EXPECT_EQ(newest.size(), 10u);
    EXPECT_EQ(export_rows(), 0);  // JSON answers are not downloads
}

TEST_F(AuditRoutes, AViewerIsRefusedBothRoutes) {
    // A real session with too small a role, so the answer is 403 with the missing permission
    // named, not a demand to log in.
    const SessionCookie viewer = session_of("reader", "viewer");
    for (const char* path : {"/api/audit-logs", "/api/audit-logs/export"}) {
        EXPECT_EQ(client().send_as(viewer, "GET", path).error(), "403 FORBIDDEN 没有权限执行该操作: audit.read") << path;
    }
}

TEST_F(AuditRoutes, TheCsvExportHasItsHeaderBlockAndReadsBackIntact) {
    // The detail holds a comma, quotes and a line break, each of which splits or corrupts the row
    // unless the field is quoted and its quotes doubled. The negative id must come out unchanged.
    exec("INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, request_id) "
         "VALUES ('2025-03-02 09:00:00', 'admin', 'update', 'document', -3, 'X', 'a,b \"q\"\r\nnext', '10.0.0.1', 'r9');");
    // Taken after planting and before the first download. The export is unfiltered, so it covers
    // all audit rows, whatever their entity.
    std::int64_t before = mdb.query_int("SELECT COUNT(*) FROM audit_log");
    // The format is matched by exact case: "XLSX" in capitals is not recognised and gives CSV, the
    // same as no format at all.
    for (const char* query : {"", "?format=XLSX", "?format=csv"}) {
        const HttpReply reply = as_admin("GET", std::string("/api/audit-logs/export") + query);
        ASSERT_EQ(reply.status, 200) << query;
        EXPECT_EQ(reply.header("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_TRUE(reply.header("Content-Disposition").starts_with("attachment; filename=\"audit-logs-"));
        EXPECT_TRUE(reply.header("Content-Disposition").ends_with(".csv\""));
        // The date in the name changes from day to day, so only the length is compared; any
        // eight-digit date fits.
        EXPECT_EQ(reply.header("Content-Disposition").size(), std::string("attachment; filename=\"audit-logs-20250101.csv\"").size());
        // The file opens with the UTF-8 byte order mark, which lets Excel recognise the encoding.
        // The export time is left open because it differs on each run.
        ASSERT_TRUE(reply.body.starts_with("\xEF\xBB\xBF报表,审计日志\r\n筛选条件,全部记录\r\n导出时间,")) << query;
        const nlohmann::json rows = python_csv_rows(reply.body);
        ASSERT_GE(rows.size(), 7u);
        // The count leaves out the download in progress, so its own audit row must be written
        // after the rows are read.
        EXPECT_EQ(rows[3], nlohmann::json({"共", std::to_string(before) + " 条"}));
        EXPECT_TRUE(rows[4].empty());
        EXPECT_EQ(rows[5], nlohmann::json({"时间", "操作人", "动作", "对象类型", "对象 id", "来源 IP", "请求号", "摘要"}));
        // Earlier downloads' own rows are newer than the planted one.
        const nlohmann::json planted = {"2025-03-02 09:00:00", "admin", "update", "document", "-3", "10.0.0.1", "r9",
                                        "a,b \"q\"\r\nnext"};
        // Data starts at index 6, after four lines of description, a blank line and the column
        // headings.
        EXPECT_NE(std::find(rows.begin() + 6, rows.end(), planted), rows.end()) << query;
        EXPECT_EQ(rows.size(), 6u + before);
        EXPECT_NE(reply.body.find("\r\n\r\n时间,操作人,动作,对象类型,对象 id,来源 IP,请求号,摘要\r\n"), std::string::npos);
        // Each download leaves one more row behind it.
        ++before;
    }
    EXPECT_EQ(export_rows(), 3);
    // The last of the three downloads: the route is stored as entity_no, the query string as
    // detail, and entity_id is 0.
    EXPECT_EQ(mdb.query_text("SELECT action || '|' || entity || '|' || entity_id || '|' || entity_no || '|' || detail "
                             "FROM audit_log ORDER BY id DESC LIMIT 1"),
              "export|report|0|/api/audit-logs/export|format=csv");
}

TEST_F(AuditRoutes, TheFilterSummaryNamesEverySetFilter) {
    const HttpReply reply = as_admin("GET", "/api/audit-logs/export?from=2024-01-01&entity=document&entity_id=7&actor=admin");
    ASSERT_EQ(reply.status, 200);
    // The second line of the block lists the filters by label and value, joined by "；". It is
    // built from the request, so it does not depend on rows being found.
    EXPECT_EQ(python_csv_rows(reply.body)[1],
              nlohmann::json({"筛选条件", "开始 2024-01-01；对象类型 document；对象 id 7；操作人 admin"}));
}

TEST_F(AuditRoutes, TheXlsxExportIsAWorkbookThatOpenpyxlReads) {
    // The cast stores the bytes 41 FF 42 as text. FF cannot occur in UTF-8, so the detail is
    // invalid on purpose.
    exec("INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, request_id) "
         "VALUES ('2025-03-02 09:00:00', 'admin', 'update', 'document', 42, 'X', CAST(x'41FF42' AS TEXT), '', '');");
    const HttpReply reply = as_admin("GET", "/api/audit-logs/export?format=xlsx&entity=document");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_TRUE(reply.header("Content-Disposition").ends_with(".xlsx\""));
    const nlohmann::json sheet = python_xlsx_sheet(reply.body);
    ASSERT_TRUE(sheet.is_object());
    EXPECT_EQ(sheet["title"], "审计日志");
    const nlohmann::json& rows = sheet["rows"];
    // Six lines of heading block plus the single row that passes the entity filter.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0][0]["v"], "报表");
    EXPECT_EQ(rows[0][1]["v"], "审计日志");
    EXPECT_EQ(rows[1][1]["v"], "对象类型 document");
    EXPECT_EQ(rows[3][1]["v"], "1 条");
    for (const auto& cell : rows[5]) {
        EXPECT_TRUE(cell["bold"].get<bool>());
        EXPECT_EQ(cell["align"], "center");
    }
    EXPECT_EQ(rows[5][4]["v"], "对象 id");
    // The id must be a numeric cell, not text that looks like a number, so that it sorts and sums
    // in a spreadsheet.
    EXPECT_TRUE(rows[6][4]["v"].is_number_integer());
    EXPECT_EQ(rows[6][4]["v"], 42);
    // The stray byte is replaced by U+FFFD, since XML would not accept it. The literal is split
    // before "B" because B is a hex digit and would otherwise be taken into the \xBD escape.
    EXPECT_EQ(rows[6][7]["v"], "A\xEF\xBF\xBD" "B");
    EXPECT_FALSE(rows[6][0]["bold"].get<bool>());
}

TEST_F(AuditRoutes, ALongQueryIsRecordedAsAValidShortenedDetail) {
    std::string value;
    // 300 characters of three bytes each make 900 bytes, well over the length allowed for the
    // detail.
    for (int i = 0; i < 300; ++i) value += "中";
    const HttpReply reply = as_admin("GET", "/api/audit-logs/export?actor=" + httplib::detail::encode_query_param(value));
    ASSERT_EQ(reply.status, 200);
    const std::string detail = mdb.query_text("SELECT detail FROM audit_log WHERE action = 'export'");
    // That is 400 bytes of text plus three for the "…". After "actor=" the 400th byte falls inside
    // a character (6 + 131 * 3 = 399), so a plain byte cut would leave a broken one.
    EXPECT_LE(detail.size(), 403u);
    EXPECT_TRUE(detail.starts_with("actor=中"));
    EXPECT_TRUE(detail.ends_with("…"));
    for (std::size_t i = 0; i < detail.size();) {
        const std::size_t n = utf8_char_length(detail, i);
        // A length of 0 marks an invalid sequence. Stopping here also keeps the loop from running
        // forever, since i would no longer advance.
        ASSERT_GT(n, 0u) << "invalid UTF-8 at " << i;
        i += n;
    }
}

}  // namespace
