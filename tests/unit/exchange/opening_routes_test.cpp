// The opening-balance routes through the real server: the status of the four kinds, the
// templates read back by openpyxl, the answers of an import with and without problems, the
// permission every route asks for, and two imports of one kind sent at once.
#include "support/python_readers.h"
#include "support/server_fixture.h"
#include "unit/exchange/workbooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Rows = std::vector<std::string>;

// Each test sends its requests through a started server and then reads the database directly, so
// what an answer says and what was stored are checked separately.
class OpeningRoutes : public ServerFixture {
protected:
    // upload() sends the `admin` session taken here, so this has to run before the first upload.
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }

    // Builds the workbook from the cells and posts its bytes as the request body, with `kind` as a
    // path segment. An empty `encoded_name` leaves the X-File-Name header out instead of sending
    // it blank. The caller must percent-encode a non-ASCII name itself.
    HttpReply upload(const std::string& kind, const SheetCells& cells, const std::string& encoded_name = "") {
        httplib::Headers headers;
        if (!encoded_name.empty()) headers.emplace("X-File-Name", encoded_name);
        return client().send_as(admin, "POST", "/api/openings/" + kind + "/import", workbook(cells), headers);
    }

    // Asks the server afresh on each call, so a test can compare the status before and after an
    // import. A kind that is not listed is recorded as a failure without stopping the test, and a
    // null value is returned.
    nlohmann::json status_of(const std::string& kind) {
        for (const auto& entry : as_admin("GET", "/api/openings/status").json()) {
            if (entry["kind"] == kind) return entry;
        }
        ADD_FAILURE() << kind;
        return {};
    }
};

}  // namespace

TEST_F(OpeningRoutes, ANewDatabaseAllowsEveryKindInTheFixedOrder) {
    const auto reply = as_admin("GET", "/api/openings/status");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    // JSON arrays compare element by element, so this fixes the order of the kinds as well as
    // their content. The order of keys inside an object does not matter.
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"([
        {"kind":"stock","label":"库存期初","allowed":true,"reason":""},
        {"kind":"receivable","label":"应收期初","allowed":true,"reason":""},
        {"kind":"payable","label":"应付期初","allowed":true,"reason":""},
        {"kind":"fund","label":"资金账户期初","allowed":true,"reason":""}])"));
}

TEST_F(OpeningRoutes, EveryRouteAsksForTheOpeningPermission) {
    const SessionCookie viewer = session_of("viewer1", "viewer");
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/openings/status"},
             {"GET", "/api/openings/fund/template"},
             {"POST", "/api/openings/fund/import"}}) {
        // The same header-only workbook goes with the GET requests too, which keeps one loop for
        // the three routes. The expected text includes the permission's name, so a refusal for
        // another permission would fail.
        EXPECT_EQ(client().send_as(viewer, method, path, workbook({{"账户编码", "期初余额（元）"}})).error(),
                  "403 FORBIDDEN 没有权限执行该操作: opening.write")
            << path;
    }
    // The refused import must not leave an audit row either.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'import';"), 0);
}

TEST_F(OpeningRoutes, EachTemplateIsAnEmptySheetOfItsKindsCaptions) {
    struct Case {
        const char* kind;
        const char* title;
        std::vector<std::string> header;
    };
    for (const Case& c : {Case{"stock", "库存期初", {"仓库编码", "商品编码", "数量", "成本单价（元）"}},
                          Case{"receivable", "应收期初", {"客户编码", "金额（元）", "业务日期", "到期日期"}},
                          Case{"payable", "应付期初", {"供应商编码", "金额（元）", "业务日期", "到期日期"}},
                          Case{"fund", "资金账户期初", {"账户编码", "期初余额（元）"}}}) {
        const auto reply = as_admin("GET", std::string("/api/openings/") + c.kind + "/template");
        ASSERT_EQ(reply.status, 200) << c.kind;
        EXPECT_EQ(reply.header("Content-Disposition"),
                  std::string("attachment; filename=\"") + c.kind + "-opening-template.xlsx\"");
        const auto sheet = python_xlsx_sheet(reply.body);
        EXPECT_EQ(sheet["title"], c.title);
        // One row means captions and no sample data. It has to be an ASSERT because rows[0] is
        // read just below.
        ASSERT_EQ(sheet["rows"].size(), 1u) << c.kind;
        std::vector<std::string> header;
        for (const auto& cell : sheet["rows"][0]) header.push_back(cell["v"]);
        EXPECT_EQ(header, c.header);
    }
}

TEST_F(OpeningRoutes, AFundImportAnswersItsBackupAndARepeatAnswersTheRefusalInRowOne) {
    // The header carries the UTF-8 bytes of 资金 percent-encoded. The audit row checked below holds
    // the decoded name, 资金.xlsx.
    const auto first = upload("fund", {{"账户编码", "期初余额（元）"}, {"CASH", "-120.5"}}, "%E8%B5%84%E9%87%91.xlsx");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.header("Cache-Control"), "no-store");
    const auto answer = first.json();
    EXPECT_EQ(answer["inserted"], 1);
    EXPECT_EQ(answer["updated"], 0);
    EXPECT_EQ(answer["doc_nos"], nlohmann::json::array());
    EXPECT_EQ(answer["errors"], nlohmann::json::array());
    const std::string backup = answer["backup"];
    // Only the two ends of the name are compared; the part between them is left open.
    EXPECT_TRUE(backup.starts_with("app-") && backup.ends_with("-pre-opening-fund.db")) << backup;
    // The balance is stored in cents and may be negative: -120.5 yuan becomes -12050.
    EXPECT_EQ(mdb.query_int("SELECT opening_cents FROM fund_account WHERE code = 'CASH';"), -12050);
    EXPECT_EQ(sql_rows(db(), "SELECT entity_no FROM audit_log WHERE entity = 'opening_fund';"), Rows{"资金.xlsx"});

    // The repeat uses another amount on purpose. Had it been written, the balance would be 100
    // cents, so finding -12050 afterwards proves that the refusal changed nothing.
    const auto again = upload("fund", {{"账户编码", "期初余额（元）"}, {"CASH", "1"}});
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.header("Cache-Control"), "no-store");
    // A refusal of the whole import has the same shape as cell problems: it is placed in row 1,
    // with the kind's label as the column. An empty backup name goes with it.
    EXPECT_EQ(again.json(), nlohmann::json::parse(R"({"inserted":0,"updated":0,"backup":"","doc_nos":[],
        "errors":[{"row":1,"column":"资金账户期初",
                   "reason":"已有收付款记录或已导入过资金账户期初，不能重复导入；如需重来请清空数据目录重建后再导入"}]})"));
    EXPECT_EQ(mdb.query_int("SELECT opening_cents FROM fund_account WHERE code = 'CASH';"), -12050);

    const auto fund = status_of("fund");
    EXPECT_EQ(fund["allowed"], false);
    // The status gives the same reason as the refused import but ends before the advice on
    // starting over, so the two texts have to be kept in step.
    EXPECT_EQ(fund["reason"], "已有收付款记录或已导入过资金账户期初，不能重复导入");
    // A fund import closes only its own kind here; stock stays open.
    EXPECT_EQ(status_of("stock")["allowed"], true);
}

TEST_F(OpeningRoutes, ReceivableProblemsAnswerEveryRowAndAGoodSheetWritesOneEntryPerRow) {
    exec("INSERT INTO customer (id, code, name, created_at, updated_at) VALUES (5, 'KH001', '客户一', '2025-01-01', "
         "'2025-01-01');");
    // The due date column of the template is left out, and the good sheet below is still accepted,
    // so that column is optional.
    const SheetCells header{{"客户编码", "金额（元）", "业务日期"}};
    // Rows are numbered as in the sheet with the header as row 1, so the first data row is row 2.
    // Both bad rows are reported in one answer; the import does not stop at the first problem.
    const auto bad = upload("receivable", {header[0], {"KH001", "0", "2024-01-31"}, {"KH001", "1", "2024/01/31"}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.json(), nlohmann::json::parse(R"({"inserted":0,"updated":0,"backup":"","doc_nos":[],"errors":[
        {"row":2,"column":"金额（元）","reason":"应为大于 0 的金额，最多两位小数"},
        {"row":3,"column":"业务日期","reason":"应为 YYYY-MM-DD"}]})"));
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM ar_ap_entry;"), 0);

    const auto good = upload("receivable", {header[0], {"KH001", ".5", "2024-01-31"}});
    ASSERT_EQ(good.status, 200) << good.body;
    // The document number contains the row's own id, so the id is read first and the expected text
    // built from it. In the same row .5 yuan appears as 50 cents, and sql_rows joins the columns
    // with a bar.
    const std::string id = sql_rows(db(), "SELECT id FROM ar_ap_entry;").at(0);
    EXPECT_EQ(sql_rows(db(), "SELECT doc_no, amount_cents, partner_key FROM ar_ap_entry;"),
              Rows{"期初应收-" + id + "|50|P:5"});
    EXPECT_EQ(status_of("receivable")["allowed"], false);
    EXPECT_EQ(status_of("payable")["allowed"], true);
}

TEST_F(OpeningRoutes, OpeningStockAnswersItsDocumentsAndADisabledWarehouseWritesNothing) {
    // The warehouse with the lower id has the later code: 7 is B and 8 is A. Documents ordered by
    // code would therefore come out differently from what is expected below.
    exec(R"sql(
INSERT INTO warehouse (id, code, name, status, created_at, updated_at)
VALUES (7, 'B', '乙仓', 1, '2025-01-01', '2025-01-01'), (8, 'A', '甲仓', 1, '2025-01-01', '2025-01-01'),
       (9, 'OFF', '停用仓', 0, '2025-01-01', '2025-01-01');
INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, created_at, updated_at)
VALUES (1, 'I1', '一', '件', 1, 0, '2025-01-01', '2025-01-01'), (2, 'I2', '二', '件', 1, 0, '2025-01-01', '2025-01-01');
)sql");
    const SheetCells header{{"仓库编码", "商品编码", "数量", "成本单价（元）"}};
    // Row 2 is valid on its own, while rows 3 and 4 each have a problem. The count of zero
    // documents below shows that a good row is not written when others in the sheet fail.
    const auto refused = upload("stock", {header[0], {"A", "I1", "1", "1"}, {"OFF", "I1", "1", "1"},
                                          {"B", "I1", "1.5", "1"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["errors"], nlohmann::json::parse(R"([
        {"row":3,"column":"仓库编码","reason":"仓库不存在或已停用：OFF"},
        {"row":4,"column":"数量","reason":"数量精度超出该商品计量单位的小数位"}])"));
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header;"), 0);
    // A refused sheet does not use up the import: stock can still be imported once the rows are
    // corrected.
    EXPECT_EQ(status_of("stock")["allowed"], true);

    // The two rows for B are separated by one for A. They must still end up in one document, so
    // three rows give two documents, with two lines and one line.
    const auto posted = upload("stock", {header[0], {"B", "I1", "1", "1"}, {"A", "I1", "2", "1"},
                                         {"B", "I2", "3", "1"}});
    ASSERT_EQ(posted.status, 200) << posted.body;
    const auto answer = posted.json();
    // This counts sheet rows, not documents, of which there are two.
    EXPECT_EQ(answer["inserted"], 3);
    EXPECT_TRUE(answer["backup"].get<std::string>().ends_with("-pre-opening-stock.db"));
    // The comparison sorts as 0 for warehouse 7 and 1 for warehouse 8, so B's document comes
    // first, as B does in the sheet.
    EXPECT_EQ(answer["doc_nos"],
              nlohmann::json(sql_rows(db(), "SELECT doc_no FROM doc_header ORDER BY warehouse_id = 8, id;")));
    EXPECT_EQ(sql_rows(db(), "SELECT warehouse_id, doc_type, biz_category, customer, status, "
                             "(SELECT COUNT(*) FROM doc_line l WHERE l.doc_id = h.id) FROM doc_header h ORDER BY id;"),
              (Rows{"7|OTH_IN|OPENING|期初导入|APPROVED|2", "8|OTH_IN|OPENING|期初导入|APPROVED|1"}));
}

TEST_F(OpeningRoutes, TheWholeFileRefusalsAnswerTheirCode) {
    EXPECT_EQ(as_admin("POST", "/api/openings/payable/import", "").error(),
              "400 IMPORT_INVALID 请选择要导入的 .xlsx 文件");
    // Only the status is checked for a body that is no workbook, which leaves the wording of the
    // message free.
    EXPECT_EQ(as_admin("POST", "/api/openings/payable/import", "not a workbook").status, 400);
    EXPECT_EQ(upload("fund", {{"账户编码"}}).error(), "400 IMPORT_INVALID 缺少必填列「期初余额（元）」");
}

TEST_F(OpeningRoutes, OfTwoPayableImportsSentAtOnceOneWritesAndTheOtherIsRefused) {
    exec("INSERT INTO supplier (id, code, name, created_at, updated_at) VALUES (3, 'GY1', '供一', '2025-01-01', "
         "'2025-01-01');");
    // The file is built once, before the threads start, and both of them only read it.
    const std::string file = workbook({{"供应商编码", "金额（元）", "业务日期"},
                                       {"GY1", "10", "2024-01-31"},
                                       {"GY1", "20", "2024-02-01"}});
    // The vector has its final size before any thread starts. Each thread writes its own element,
    // and no growth can move the elements while they are being written.
    std::vector<HttpReply> replies(2);
    {
        // The jthreads join when this vector goes out of scope, so the inner block makes sure both
        // replies are complete before they are read.
        std::vector<std::jthread> senders;
        for (HttpReply& reply : replies) {
            // Capturing the loop's reference by reference is sound here: it refers to the vector
            // element, which outlives the iteration.
            senders.emplace_back([&] { reply = client().send_as(admin, "POST", "/api/openings/payable/import", file); });
        }
    }
    std::vector<int> statuses{replies[0].status, replies[1].status};
    // Either request may win, so the statuses are sorted before comparing and the refused reply is
    // looked up by its status.
    std::sort(statuses.begin(), statuses.end());
    ASSERT_EQ(statuses, (std::vector<int>{200, 400})) << replies[0].body << replies[1].body;
    const HttpReply& refused = replies[0].status == 400 ? replies[0] : replies[1];
    EXPECT_EQ(refused.json()["errors"], nlohmann::json::parse(R"([{"row":1,"column":"期初",
        "reason":"已有应收应付台账或已审核单据，不能导入应收应付期初；如需重来请清空数据目录重建后再导入"}])"));
    EXPECT_EQ(refused.json()["backup"], "");
    // One file holds two rows, 10 and 20 yuan. Two stored amounts, 1000 and 2000 cents, show that
    // one import was written whole and the other not at all; four would mean both got through.
    EXPECT_EQ(sql_rows(db(), "SELECT amount_cents FROM ar_ap_entry WHERE opening = 1 ORDER BY biz_date;"),
              (Rows{"1000", "2000"}));
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE entity = 'opening_payable';"), 1);
}
