// The stock report routes over the report history: what the web client reads as JSON,
// the downloads (their description, totals row, and a workbook that shows the same cells
// as the CSV), and parameters that are refused.
#include "download_cells.h"
#include "report_world.h"

#include "documents/stock_json.h"
#include "http/route_helpers.h"
#include "reports/stock_reports.h"
#include "support/server_fixture.h"

#include <limits>
#include <string>

using namespace vantri;
using namespace vantri::test;

namespace {

// Gives a test its own server, an admin session and the planted report history. A test reads a
// report either as JSON through json() or as a download through csv_matching_xlsx(), so one route
// can be compared in both forms.
class StockReports : public ServerFixture {
protected:
    // The order matters: the session is requested from the server that has just started, and
    // planting the history takes that session as an argument.
    void SetUp() override {
        start_server("local");
        admin = admin_session();
        w = plant_report_world(*this, admin);
    }
    // Uses EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
    // wrong status the body is therefore still parsed, and the failure text carries the path and
    // the reply.
    nlohmann::json json(const std::string& path) {
        const HttpReply reply = as_admin("GET", path);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.json();
    }
    // The CSV download of a path, checked against its workbook cell for cell.
    CellRows csv_matching_xlsx(const std::string& path) {
        // The format parameter is appended as it stands, so the path has to end in "?" or "&". For
        // example "/api/reports/stock-balance?" becomes "/api/reports/stock-balance?format=csv".
        const HttpReply csv = as_admin("GET", path + "format=csv");
        const HttpReply xlsx = as_admin("GET", path + "format=xlsx");
        EXPECT_EQ(csv.status, 200) << csv.body;
        EXPECT_EQ(xlsx.status, 200) << xlsx.body;
        const CellRows cells = csv_cells(csv.body);
        // The cells returned come from the CSV; this comparison is what lets a caller's later
        // checks on them count for the workbook too.
        EXPECT_EQ(xlsx_cells(xlsx.body), cells) << path;
        return cells;
    }
    ReportWorld w;
};

// Opening figures are what the history adds up to before the from date. Here 20 + 1 - 5 = 16 in
// quantity, and 22000 + 1100 - 5500 + 0 = 17600 in cents.
TEST_F(StockReports, InventorySummaryCarriesTheOpeningIntoThePeriod) {
    const nlohmann::json rows = json("/api/reports/inventory-summary?from=2025-03-03&to=2025-03-31");
    ASSERT_EQ(rows.size(), 1u);
    // Compares the whole object, so an additional or missing key fails as well. Quantities are
    // JSON strings while amounts are integers in cents; a client depends on that difference.
    EXPECT_EQ(rows[0], nlohmann::json({{"item_id", w.item_id},
                                       {"item_code", "A-10"},
                                       {"item_name", "商品A-10"},
                                       {"unit", "件"},
                                       {"opening_qty", "20"},
                                       {"in_qty", "1"},
                                       {"out_qty", "5"},
                                       {"closing_qty", "16"},
                                       {"opening_amount_cents", 22000},
                                       {"in_amount_cents", 1100},
                                       {"out_amount_cents", 5500},
                                       {"adjust_amount_cents", 0},
                                       {"closing_amount_cents", 17600}}));

    const CellRows cells = csv_matching_xlsx("/api/reports/inventory-summary?from=2025-03-03&to=2025-03-31&");
    // The second row holds the filters in words, followed by the notes on how to read the totals.
    // It is compared as a complete row, so it must have exactly two cells.
    EXPECT_EQ(cells[1], (std::vector<std::string>{"筛选条件", "2025-03-03 至 2025-03-31；商品 全部；仓库 全部；按商品跨仓库汇总；"
                                                              "数量跨单位不可加总，合计只汇总金额；数量为 0、只动金额的流水单列「其他调整」"}));
    // Quantity columns stay empty in the totals row, since quantities of different units cannot be
    // added. Amounts appear in yuan: 22000 cents is written as 220.00.
    EXPECT_EQ(cells.back(), (std::vector<std::string>{"合计", "", "", "", "220.00", "", "11.00", "", "55.00", "0.00", "",
                                                      "176.00"}));
}

// Starting one day earlier than the summary test moves the second receipt from the opening into
// the period: the opening falls from 20 to 10, and the receipt shows as 10 in for 12000 cents. The
// end date of 2025-03-05 leaves out the later receipt of 1, so the closing is 10 + 10 - 5 = 15.
TEST_F(StockReports, GoodsFlowSplitsThePeriodPerWarehouseAndNamesOnlyTheWarehouseFilter) {
    const nlohmann::json rows = json("/api/reports/goods-flow?from=2025-03-02&to=2025-03-05");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["warehouse_code"], "MAIN");
    EXPECT_EQ(rows[0]["opening_qty"], "10");
    EXPECT_EQ(rows[0]["in_qty"], "10");
    EXPECT_EQ(rows[0]["out_qty"], "5");
    EXPECT_EQ(rows[0]["closing_qty"], "15");
    EXPECT_EQ(rows[0]["in_amount_cents"], 12000);
    EXPECT_EQ(rows[0]["out_amount_cents"], 5500);
    // Pins the number of keys, so a field added to or dropped from the row is noticed even though
    // it is not compared by name here.
    EXPECT_EQ(rows[0].size(), 13u);
    // A period that ends before the first movement gives an empty list, not a row of zeros.
    EXPECT_EQ(json("/api/reports/goods-flow?to=2025-02-28"), nlohmann::json::array());

    // The request filters by item, yet the description expected below mentions only the period and
    // the warehouse.
    const CellRows cells = csv_matching_xlsx("/api/reports/goods-flow?item_id=" + std::to_string(w.item_id) + "&");
    EXPECT_EQ(cells[1][1], "全部期间；仓库 全部；数量跨单位不可加总，合计只汇总金额；数量为 0、只动金额的流水单列「其他调整」");
    // Without dates the whole history counts as the period, so the receipts sum to 10000 + 12000 +
    // 1100 = 23100 cents, written 231.00.
    EXPECT_EQ(cells.back(), (std::vector<std::string>{"合计", "", "", "", "", "", "", "", "", "231.00", "55.00", "0.00"}));
}

TEST_F(StockReports, StockBalanceListsTheStoredBalanceAndTotalsItsAmount) {
    const nlohmann::json rows = json("/api/reports/stock-balance");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["qty"], "16");
    EXPECT_EQ(rows[0]["amount_cents"], 17600);

    const CellRows cells = csv_matching_xlsx("/api/reports/stock-balance?");
    EXPECT_EQ(cells[0], (std::vector<std::string>{"报表", "库存余额表"}));
    EXPECT_EQ(cells[1][1], "仓库 全部；商品 全部；包含零库存；数量跨单位不可加总，合计只汇总金额");
    // The row before the totals is the single balance. The warehouse name is read from the
    // database, so the test does not depend on how that warehouse is called.
    EXPECT_EQ(cells[cells.size() - 2], (std::vector<std::string>{"A-10", "商品A-10", "件", "MAIN",
                                                                 mdb.query_text("SELECT name FROM warehouse WHERE id = 1"),
                                                                 "16", "176.00"}));
    // This report puts the number of data rows into its totals label, and again leaves the
    // quantity total empty.
    EXPECT_EQ(cells.back(), (std::vector<std::string>{"合计 1 行", "", "", "", "", "", "176.00"}));
    const std::string csv = as_admin("GET", "/api/reports/stock-balance?format=csv").body;
    // Looks at the raw body because parsed cells no longer show line endings: rows are separated
    // by CR LF, and the last row ends with one too.
    EXPECT_TRUE(csv.ends_with("\r\n合计 1 行,,,,,,176.00\r\n")) << csv;
    EXPECT_TRUE(as_admin("GET", "/api/reports/stock-balance?format=csv").header("Content-Disposition").find("stock-balance-") !=
                std::string::npos);
}

// The column titles and the first data row are checked side by side because a value in the wrong
// column would still look plausible. Goods flow lists its quantities first and its amounts after
// them, while the inventory summary puts each amount next to its quantity.
TEST_F(StockReports, DownloadsWriteTheirColumnsAndEachRowInTheColumnsOrder) {
    using Row = std::vector<std::string>;
    const std::string warehouse = mdb.query_text("SELECT name FROM warehouse WHERE id = 1");
    struct Case {
        std::string path;
        Row columns;
        Row first_row;
    } const cases[] = {
        {"/api/reports/stock-balance?",
         {"商品编码", "商品名称", "单位", "仓库编码", "仓库名称", "数量", "金额（元）"},
         {"A-10", "商品A-10", "件", "MAIN", warehouse, "16", "176.00"}},
        {"/api/reports/goods-flow?from=2025-03-03&to=2025-03-31&",
         {"商品编码", "商品名称", "单位", "仓库编码", "仓库名称", "期初数量", "收入数量", "发出数量", "期末数量",
          "收入金额（元）", "发出金额（元）", "其他调整（元）"},
         {"A-10", "商品A-10", "件", "MAIN", warehouse, "20", "1", "5", "16", "11.00", "55.00", "0.00"}},
        {"/api/reports/inventory-summary?from=2025-03-03&to=2025-03-31&",
         {"商品编码", "商品名称", "单位", "期初数量", "期初金额（元）", "入库数量", "入库金额（元）", "出库数量",
          "出库金额（元）", "其他调整（元）", "期末数量", "期末金额（元）"},
         {"A-10", "商品A-10", "件", "20", "220.00", "1", "11.00", "5", "55.00", "0.00", "16", "176.00"}},
    };
    for (const Case& c : cases) {
        const CellRows cells = csv_matching_xlsx(c.path);
        // Row 4 holds the column titles and row 5 the first data row, so at least six rows must
        // exist before they are indexed.
        ASSERT_GE(cells.size(), 6u) << c.path;
        EXPECT_EQ(cells[4], c.columns) << c.path;
        EXPECT_EQ(cells[5], c.first_row) << c.path;
    }
}

TEST_F(StockReports, HideZeroLeavesOutEmptiedBalancesUnlessItIsZero) {
    // There is no WHERE, so the balances are emptied whatever item they belong to. The statement
    // sets the quantity and leaves the amount alone.
    exec("UPDATE stock_balance SET qty = 0");
    // A missing parameter and "0" keep the zero rows. The other values tried hide them, including
    // the empty value in "hide_zero=", which is thus not the same as leaving the parameter out.
    struct Case {
        std::string query;
        std::size_t rows;
        std::string described;
    } const cases[] = {
        {"", 1, "包含零库存"},         {"hide_zero=0", 1, "包含零库存"}, {"hide_zero=1", 0, "隐藏零库存"},
        {"hide_zero=true", 0, "隐藏零库存"}, {"hide_zero=", 0, "隐藏零库存"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json("/api/reports/stock-balance?" + c.query).size(), c.rows) << c.query;
        const CellRows cells = csv_cells(as_admin("GET", "/api/reports/stock-balance?format=csv&" + c.query).body);
        EXPECT_NE(cells[1][1].find(c.described), std::string::npos) << c.query;
    }
    const CellRows empty = csv_cells(as_admin("GET", "/api/reports/stock-balance?format=csv&hide_zero=1").body);
    // A download without data rows still ends in its totals row, which then counts 0 rows and sums
    // to 0.00.
    EXPECT_EQ(empty.back(), (std::vector<std::string>{"合计 0 行", "", "", "", "", "", "0.00"}));
}

TEST_F(StockReports, MalformedNumbersAreRefusedAndLeadingDigitsRead) {
    // The refused values are letters, an empty value, a lone sign and numbers out of range. The
    // 20-digit warehouse id exceeds the 64-bit maximum of about 9.2e18. The limit of 99999999999
    // would fit 64 bits but not 32, and is refused as well.
    struct Case {
        std::string path;
        std::string answer;  // "<status> <code> <message>", or "200"
    } const cases[] = {
        {"/api/reports/stock-balance?item_id=abc", "400 INVALID_INPUT 参数格式不正确: item_id"},
        {"/api/reports/stock-balance?warehouse_id=", "400 INVALID_INPUT 参数格式不正确: warehouse_id"},
        {"/api/reports/stock-balance?warehouse_id=99999999999999999999", "400 INVALID_INPUT 参数格式不正确: warehouse_id"},
        {"/api/reports/inventory-summary?item_id=x", "400 INVALID_INPUT 参数格式不正确: item_id"},
        {"/api/reports/goods-flow?warehouse_id=-", "400 INVALID_INPUT 参数格式不正确: warehouse_id"},
        {"/api/reports/other-flow-summary?limit=99999999999", "400 INVALID_INPUT 参数格式不正确: limit"},
    };
    for (const Case& c : cases) EXPECT_EQ(as_admin("GET", c.path).error(), c.answer) << c.path;
    // Digits at the start are enough: the item id followed by "abc" reads as that id and finds its
    // row.
    EXPECT_EQ(json("/api/reports/stock-balance?item_id=" + std::to_string(w.item_id) + "abc").size(), 1u);
    // A well-formed id that matches nothing is no error, just an empty list.
    EXPECT_EQ(json("/api/reports/stock-balance?item_id=" + std::to_string(w.item_id + 1)).size(), 0u);
}

TEST_F(StockReports, OtherFlowSummaryDescribesItsCategoryAndKeepsTheRawCodeInJson) {
    // Turns the first purchase into another-inbound document directly in the database, so its 10
    // pieces for 10000 cents enter this report under the GIFT category.
    exec("UPDATE doc_header SET doc_type = 'OTH_IN', biz_category = 'GIFT' WHERE id = " + std::to_string(w.purchase_1));
    const nlohmann::json rows = json("/api/reports/other-flow-summary?from=2025-03-01&to=2025-03-01");
    EXPECT_EQ(rows, nlohmann::json::parse(R"([{"category":"GIFT","in_qty":"10","in_amount_cents":10000,)"
                                          R"("out_qty":"0","out_amount_cents":0}])"));
    EXPECT_EQ(json("/api/reports/other-flow-summary?to=2025-02-28"), nlohmann::json::array());

    // A known category is described by its Chinese name, while an unknown one such as XYZ is
    // repeated as given and not refused. With an end date alone, the description says that the
    // start is open.
    struct Case {
        std::string query;
        std::string description;
    } const cases[] = {
        {"", "全部期间；仓库 全部；业务类型 全部；仅统计已审核的其他出入库，出库数量与金额取绝对值"},
        {"biz_category=GIFT&warehouse_id=1", "全部期间；仓库 ID 1；业务类型 赠品；仅统计已审核的其他出入库，出库数量与金额取绝对值"},
        {"biz_category=XYZ&to=2025-06-30", "起始不限 至 2025-06-30；仓库 全部；业务类型 XYZ；仅统计已审核的其他出入库，出库数量与金额取绝对值"},
    };
    for (const Case& c : cases) {
        const CellRows cells = csv_matching_xlsx("/api/reports/other-flow-summary?" + c.query + "&");
        EXPECT_EQ(cells[1][1], c.description) << c.query;
        EXPECT_EQ(cells[4], (std::vector<std::string>{"业务类型", "入库数量", "入库金额（元）", "出库数量", "出库金额（元）"}));
    }
    const CellRows gift = csv_cells(as_admin("GET", "/api/reports/other-flow-summary?format=csv").body);
    // The last row is the category itself, so this report has no totals row. The download shows
    // the category's name where the JSON above has the code GIFT.
    EXPECT_EQ(gift.back(), (std::vector<std::string>{"赠品", "10", "100.00", "0", "0.00"}));
}

// The list writers and the row objects produce the same JSON in two ways. The texts are compared
// byte for byte, so key order, escapes, the replacement of bad bytes and number formatting must
// all agree.
TEST(StockReportJson, WrittenListsAreTheTextOfTheRowObjects) {
    // Names that need escapes or replacement, and figures at the ends of their range.
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    const std::int64_t high = std::numeric_limits<std::int64_t>::max();
    // The second row carries a control character, a stray byte, a line feed and a Chinese
    // character cut after two of its three bytes. Its figures do not add up, which is fine here,
    // because the writers are compared for their text and not for their sums.
    const std::vector<GoodsFlowRow> flows = {
        {1, "A-1", "引号\"与\\反斜杠", "件", "W1", "一号仓", 10'000, 25'000, 5'000, 30'000, 1250, -300, 0},
        {2, "B\x01", "lone \xff byte", "", "W\n2", "cut \xe4\xb8", low, high, 0, -1, low, high, -7},
    };
    nlohmann::json flow_tree = nlohmann::json::array();
    for (const GoodsFlowRow& r : flows) flow_tree.push_back(goods_flow_row_json(r));
    EXPECT_EQ(goods_flow_json_text(flows), json_text(flow_tree));
    EXPECT_EQ(goods_flow_json_text({}), "[]");

    const std::vector<InventorySummaryRow> items = {
        {1, "A-1", "引号\"", "件", 10'000, 0, 5'000, 5'000, 900, 0, -450, 12, 462},
        {2, "surrogate \xed\xa0\x80", "\t", "箱", low, high, 1, 0, high, low, 0, -1, 3},
    };
    nlohmann::json item_tree = nlohmann::json::array();
    for (const InventorySummaryRow& r : items) item_tree.push_back(inventory_summary_row_json(r));
    EXPECT_EQ(inventory_summary_json_text(items), json_text(item_tree));

    const std::vector<StockBalanceRow> balances = {
        {1, "A-1", "引号\"与\\反斜杠", "件", "W1", "一号仓", 12'500, 1250},
        {high, "B\x01", "lone \xff byte", "", "W\n2", "cut \xe4\xb8", low, low},
    };
    nlohmann::json balance_tree = nlohmann::json::array();
    for (const StockBalanceRow& r : balances) balance_tree.push_back(stock_balance_to_json(r));
    EXPECT_EQ(stock_balance_json_text(balances), json_text(balance_tree));
}

}  // namespace
