// The sales detail, profit and summary reports over the report world: two purchases, a
// sale of 5 at 20.00 (cost 55.00 at the moving average of 11.00) and a return of 1
// (cost back 11.00), read as JSON and as CSV / XLSX downloads.
#include "trade_report_fixture.h"

#include "reports/percent_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <climits>

using namespace vantri;
using namespace vantri::test;

namespace {

constexpr const char* kMarch = "from=2025-03-01&to=2025-03-31";

// The sale and the return are read as one page of lines with totals, and the cost of each must be
// what its approval booked, at the average of 11.00.
TEST_F(TradeReportTest, SalesDetailListsIssuesAndReturnsWithTheCostTheirApprovalWrote) {
    const HttpReply reply = report(std::string("sales-detail?") + kMarch);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const nlohmann::json page = reply.json();
    EXPECT_EQ(page["total"], 2);
    // No limit was asked for, so this is the one the report applies and reports back.
    EXPECT_EQ(page["limit"], 200);
    EXPECT_EQ(page["offset"], 0);
    EXPECT_FALSE(page.contains("truncated"));
    // The return is taken off every figure: quantity 5 - 1, revenue 10000 - 2000, cost 5500 -
    // 1100, which leaves a profit of 8000 - 4400 = 3600. Revenue equals the amount because the
    // item's tax rate is 0.
    EXPECT_EQ(page["totals"], nlohmann::json({{"qty", "4"},
                                              {"amount_cents", 8000},
                                              {"revenue_cents", 8000},
                                              {"cost_cents", 4400},
                                              {"profit_cents", 3600}}));
    ASSERT_EQ(page["rows"].size(), 2u);
    EXPECT_EQ(page["rows"][0], nlohmann::json({{"date", "2025-03-05"},
                                               {"doc_no", doc_no(w.sale)},
                                               {"customer", "客户甲"},
                                               {"salesperson", "未指定业务员"},
                                               {"item_code", "A-10"},
                                               {"item_name", "商品A-10"},
                                               {"spec", ""},
                                               {"unit", "件"},
                                               {"qty", "5"},
                                               {"price_cents", 2000},
                                               {"amount_cents", 10000},
                                               {"revenue_cents", 10000},
                                               {"cost_cents", 5500},
                                               {"profit_cents", 4500}}));
    // A return has its quantity and money negated while the unit price stays positive, so the
    // columns simply add up to the totals. Its profit is -2000 - (-1100) = -900.
    const nlohmann::json& ret = page["rows"][1];
    EXPECT_EQ(ret["doc_no"], doc_no(w.sales_return));
    EXPECT_EQ(ret["qty"], "-1");
    EXPECT_EQ(ret["price_cents"], 2000);
    EXPECT_EQ(ret["amount_cents"], -2000);
    EXPECT_EQ(ret["cost_cents"], -1100);
    EXPECT_EQ(ret["profit_cents"], -900);

    // A limit of 0 lists every line and comes back as 0, not as the default.
    const nlohmann::json all = report(std::string("sales-detail?limit=0&") + kMarch).json();
    EXPECT_EQ(all["limit"], 0);
    EXPECT_EQ(all["rows"].size(), 2u);
    // A value with no number at its start, or an empty one, is refused instead of being taken as
    // no filter, which would quietly show every item or customer.
    EXPECT_EQ(report("sales-detail?item_id=abc").error(), "400 INVALID_INPUT 参数格式不正确: item_id");
    EXPECT_EQ(report("sales-detail?customer_id=").error(), "400 INVALID_INPUT 参数格式不正确: customer_id");
}

// The filters decide which lines count, and limit and offset only which of them are listed. So
// total and totals must stay the same from page to page, as the cases with 2 and 8000 show.
TEST_F(TradeReportTest, SalesDetailFiltersAndPagesOnlyTheListNeverTheTotals) {
    struct Case {
        std::string query;
        std::vector<std::string> dates;  // of the rows listed
        std::int64_t total;
        std::int64_t amount_cents;  // of the totals
    };
    const std::string customer = std::to_string(w.customer_id), item = std::to_string(w.item_id);
    // Both ends of the period are included, so from and to on the same day still find the sale. An
    // id may have letters after its digits, and supplier_id has no effect on this report. A
    // negative limit lists all that follows the offset, a negative offset starts at the first
    // line, and an offset past the end gives no rows but full totals.
    const Case cases[] = {
        {"from=2025-03-06", {"2025-03-10"}, 1, -2000},
        {"to=2025-03-05", {"2025-03-05"}, 1, 10000},
        {"from=2025-03-05&to=2025-03-05", {"2025-03-05"}, 1, 10000},
        {"customer_id=" + customer, {"2025-03-05", "2025-03-10"}, 2, 8000},
        {"customer_id=999", {}, 0, 0},
        {"item_id=" + item + "abc", {"2025-03-05", "2025-03-10"}, 2, 8000},
        {"warehouse_id=2", {}, 0, 0},
        {"salesperson_id=7", {}, 0, 0},
        {"supplier_id=999", {"2025-03-05", "2025-03-10"}, 2, 8000},
        {"limit=1", {"2025-03-05"}, 2, 8000},
        {"limit=1&offset=1", {"2025-03-10"}, 2, 8000},
        {"limit=-1&offset=1", {"2025-03-10"}, 2, 8000},
        {"offset=-5", {"2025-03-05", "2025-03-10"}, 2, 8000},
        {"offset=9", {}, 2, 8000},
    };
    for (const Case& c : cases) {
        const nlohmann::json page = report("sales-detail?" + c.query).json();
        std::vector<std::string> dates;
        for (const nlohmann::json& row : page["rows"]) dates.push_back(row["date"]);
        EXPECT_EQ(dates, c.dates) << c.query;
        EXPECT_EQ(page["total"], c.total) << c.query;
        EXPECT_EQ(page["totals"]["amount_cents"], c.amount_cents) << c.query;
    }
    // With no line matched the totals are still a full object of zeros, so a reader need not
    // handle a missing key.
    const nlohmann::json none = report("sales-detail?customer_id=999").json();
    EXPECT_EQ(none["totals"], nlohmann::json({{"qty", "0"}, {"amount_cents", 0}, {"revenue_cents", 0}, {"cost_cents", 0},
                                              {"profit_cents", 0}}));
}

// The documents are written by SQL to get states side by side that the reports must tell apart.
// Each has one line, so 901 to 904 can only be left out for their status or type: a draft, a
// voided issue, a purchase and a sales order. Only 900 counts.
TEST_F(TradeReportTest, SalesReportsCountApprovedSalesLinesOnlyAndNameWhatTheDocumentLeftOpen) {
    // An approved issue to a typed-in customer whose stock move left no ledger row, a
    // draft and a voided issue, and an approved purchase on the same day.
    exec(R"sql(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, customer, status, created_at)
VALUES (900, 'X-900', 'SAL_OUT', '2025-03-20', 1, '', 'APPROVED', '2025-03-20 08:00:00'),
       (901, 'X-901', 'SAL_OUT', '2025-03-20', 1, '客户甲', 'DRAFT', '2025-03-20 08:00:00'),
       (902, 'X-902', 'SAL_OUT', '2025-03-20', 1, '客户甲', 'VOIDED', '2025-03-20 08:00:00'),
       (903, 'X-903', 'PUR_IN', '2025-03-20', 1, '供应商甲', 'APPROVED', '2025-03-20 08:00:00'),
       (904, 'X-904', 'SAL_ORDER', '2025-03-20', 1, '客户甲', 'APPROVED', '2025-03-20 08:00:00');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, net_cents)
SELECT 9000 + d.id, d.id, 1, (SELECT id FROM item WHERE code = 'A-10'), 20000, 300, 600, 600
FROM doc_header d WHERE d.id BETWEEN 900 AND 904;
)sql");
    // The planted sale and return are earlier in March, so this period holds the inserted
    // documents alone.
    const nlohmann::json page = report("sales-detail?from=2025-03-20").json();
    ASSERT_EQ(page["total"], 1);
    const nlohmann::json& row = page["rows"][0];
    EXPECT_EQ(row["doc_no"], "X-900");
    EXPECT_EQ(row["customer"], "未指定客户");
    EXPECT_EQ(row["salesperson"], "未指定业务员");
    // An issue without a ledger row must stay in the list with cost 0, which makes its whole 600
    // profit; dropping it would lose revenue.
    EXPECT_EQ(row["cost_cents"], 0);
    EXPECT_EQ(row["profit_cents"], 600);
    EXPECT_EQ(page["totals"]["profit_cents"], 600);

    // No period is given, so the planted history joins in: 8000 + 600 = 8600 revenue, while the
    // cost stays 4400 because X-900 adds none.
    const nlohmann::json profit = report("sales-profit").json();
    ASSERT_EQ(profit.size(), 1u);
    EXPECT_EQ(profit[0]["revenue_cents"], 8600);
    EXPECT_EQ(profit[0]["cost_cents"], 4400);

    const nlohmann::json summary = report("sales-summary").json();
    ASSERT_EQ(summary["rows"].size(), 2u);
    EXPECT_EQ(summary["rows"][1]["name"], "未指定客户");
    // Sales without a customer form one group under id 0, apart from the real customers.
    EXPECT_EQ(summary["rows"][1]["group_id"], 0);
    EXPECT_EQ(summary["rows"][1]["ratio"], "7.0%");  // 600 of 8,600
    // The sale, its return and X-900: a return counts as a document of its own.
    EXPECT_EQ(summary["totals"]["orders"], 3);
}

// A download ignores limit and offset: here they would leave one line on the screen's page, yet
// both lines and their totals must be in the file.
TEST_F(TradeReportTest, SalesDetailDownloadsStreamEveryLineWhateverThePageAsks) {
    const HttpReply csv = report(std::string("sales-detail?format=csv&limit=1&offset=1&") + kMarch);
    ASSERT_EQ(csv.status, 200) << csv.body;
    // The length is not known when the headers go out, so the body is sent in chunks, and HTTP
    // does not allow a Content-Length beside that.
    EXPECT_EQ(csv.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(csv.header_count("Content-Length"), 0u);
    const std::string disposition = csv.header("Content-Disposition");
    EXPECT_TRUE(disposition.starts_with("attachment; filename=\"sales-detail-")) << disposition;
    // Only the length is compared, so the eight digits before .csv may be those of any day.
    EXPECT_EQ(disposition.size(), std::string("attachment; filename=\"sales-detail-20250101.csv\"").size());
    const std::vector<std::string> lines = csv_lines(csv.body);
    // Five heading lines, the column titles, the two document lines and the total.
    ASSERT_EQ(lines.size(), 5u + 1u + 2u + 1u);
    EXPECT_EQ(lines[0], "报表,销售明细");
    EXPECT_EQ(lines[1], "筛选条件,2025-03-01 至 2025-03-31；只计已审核的销售出库与销售退货；共 2 行；全部导出");
    EXPECT_EQ(lines[5], "日期,单号,客户,业务员,商品编码,商品名称,规格,单位,数量,单价（元）,金额（元）,收入（元）,成本（元）,毛利（元）");
    EXPECT_EQ(lines[6], "2025-03-05," + doc_no(w.sale) + ",客户甲,未指定业务员,A-10,商品A-10,,件,5,20.00,100.00,100.00,55.00,45.00");
    EXPECT_EQ(lines[7], "2025-03-10," + doc_no(w.sales_return) + ",客户甲,未指定业务员,A-10,商品A-10,,件,-1,20.00,-20.00,-20.00,-11.00,-9.00");
    // The unit price has no total, so its cell stays empty between the quantity and the amounts.
    EXPECT_EQ(lines.back(), "合计,,,,,,,,4,,80.00,80.00,44.00,36.00");

    const HttpReply xlsx = report(std::string("sales-detail?format=xlsx&limit=1&") + kMarch);
    ASSERT_EQ(xlsx.status, 200) << xlsx.body;
    EXPECT_TRUE(xlsx.header("Content-Disposition").ends_with(".xlsx\""));
    const nlohmann::json sheet = python_xlsx_sheet(xlsx.body);
    EXPECT_EQ(sheet["title"], "销售明细");
    // The CSV was asked for with an offset and the workbook without, and still both must hold the
    // same cells.
    expect_xlsx_equals_csv(csv.body, xlsx.body);

    // With no lines the file keeps its five heading lines, the titles and a total of zeros: 5 + 1
    // + 1 = 7.
    const std::vector<std::string> empty = csv_lines(report("sales-detail?format=csv&customer_id=999").body);
    ASSERT_EQ(empty.size(), 7u);
    EXPECT_EQ(empty[1], "筛选条件,全部期间；只计已审核的销售出库与销售退货；共 0 行；全部导出");
    EXPECT_EQ(empty.back(), "合计,,,,,,,,0,,0.00,0.00,0.00,0.00");
}

// The temporary directory is pointed at a path inside a new directory that nothing creates, so a
// temporary file cannot be opened there. The workbooks need one and the CSV does not. The failure
// must be found before the reply starts, or the status could no longer be 500.
TEST_F(TradeReportTest, WithoutATemporaryDirectoryTheDetailWorkbooksFailAndTheirCsvStillStreams) {
    TempDir tmp;
    ScopedEnv env;
    env.set_temp_dir(tmp.path() / "missing");
    for (const char* report_name : {"sales-detail", "purchase-detail"}) {
        EXPECT_EQ(report(std::string(report_name) + "?format=xlsx").error(), "500 EXPORT_FAILED 导出文件生成失败") << report_name;
        const HttpReply csv = report(std::string(report_name) + "?format=csv");
        EXPECT_EQ(csv.status, 200) << report_name;
        // The total is the last line written, so finding it shows that the stream ran to its end.
        EXPECT_TRUE(csv_lines(csv.body).back().starts_with("合计,")) << report_name;
    }
}

// The report has one row per item, with the sale and the return already netted in it, and names
// the cost basis its figures rest on.
TEST_F(TradeReportTest, SalesProfitGivesEachItemsRevenueCostAndMargin) {
    const nlohmann::json rows = report(std::string("sales-profit?") + kMarch).json();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], nlohmann::json({{"item_id", w.item_id},
                                       {"item_code", "A-10"},
                                       {"item_name", "商品A-10"},
                                       {"unit", "件"},
                                       {"qty", "4"},
                                       {"revenue_cents", 8000},
                                       {"cost_cents", 4400},
                                       {"profit_cents", 3600},
                                       {"cost_basis", "INCLUSIVE"},
                                       {"cost_basis_changed_at", ""}}));
    // The profit report reads period, item and customer only.
    EXPECT_EQ(report("sales-profit?warehouse_id=2&salesperson_id=3").json().size(), 1u);
    // Nothing found is an empty array, not null or an error.
    EXPECT_EQ(report("sales-profit?customer_id=999").json(), nlohmann::json::array());
    // The period ends before the return, so the sale stands alone: 10000 - 5500 = 4500.
    EXPECT_EQ(report("sales-profit?to=2025-03-05").json()[0]["profit_cents"], 4500);

    const HttpReply csv = report(std::string("sales-profit?format=csv&") + kMarch);
    const std::vector<std::string> lines = csv_lines(csv.body);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "筛选条件,2025-03-01 至 2025-03-31；商品 全部；客户 全部；收入随成本口径取价税合计或不含税金额，成本取审核写入的库存流水，已反审核单据不计入；成本口径 含税价");
    EXPECT_EQ(lines[5], "商品编码,商品名称,单位,销售数量,销售收入（元）,销售成本（元）,毛利（元）,毛利率");
    EXPECT_EQ(lines[6], "A-10,商品A-10,件,4,80.00,44.00,36.00,45.0%");
    // The margin of the total is worked out from the summed money, 3600 of 8000, not from the
    // margins of the rows. The quantity is left empty.
    EXPECT_EQ(lines[7], "合计,,,,80.00,44.00,36.00,45.0%");
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"sales-profit-"));
    // Customer 7 is not planted, yet the filter line must still name the id that was asked for.
    EXPECT_NE(csv_lines(report("sales-profit?format=csv&customer_id=7").body)[1].find("；客户 ID 7；"), std::string::npos);
    expect_xlsx_equals_csv(csv.body, report(std::string("sales-profit?format=xlsx&") + kMarch).body);
}

// One set of figures is read by customer and by salesperson; the grouping changes the rows, the
// columns and the file name, but not the money.
TEST_F(TradeReportTest, SalesSummaryGroupsByCustomerUnlessSalespersonIsAsked) {
    const nlohmann::json summary = report(std::string("sales-summary?") + kMarch).json();
    ASSERT_EQ(summary["rows"].size(), 1u);
    // Sales and returns are both shown as positive amounts, and net_cents is their difference,
    // 10000 - 2000. The margin is 3600 of 8000 net, and the ratio is the group's share of all net
    // sales, here 8000 of 8000.
    EXPECT_EQ(summary["rows"][0], nlohmann::json({{"group_id", w.customer_id},
                                                  {"name", "客户甲"},
                                                  {"orders", 2},
                                                  {"qty", "4"},
                                                  {"sales_cents", 10000},
                                                  {"return_cents", 2000},
                                                  {"net_cents", 8000},
                                                  {"cost_cents", 4400},
                                                  {"profit_cents", 3600},
                                                  {"margin", "45.0%"},
                                                  {"ratio", "100.0%"}}));
    EXPECT_EQ(summary["totals"], nlohmann::json({{"orders", 2},
                                                 {"qty", "4"},
                                                 {"sales_cents", 10000},
                                                 {"return_cents", 2000},
                                                 {"net_cents", 8000},
                                                 {"cost_cents", 4400},
                                                 {"profit_cents", 3600},
                                                 {"margin", "45.0%"}}));

    // The dimension is matched exactly: "Salesperson" with a capital is not refused but falls back
    // to customers. The count of customers is a key of the salesperson rows only.
    const std::pair<const char*, const char*> dimensions[] = {
        {"", "客户甲"}, {"&dimension=customer", "客户甲"}, {"&dimension=Salesperson", "客户甲"}, {"&dimension=salesperson", "未指定业务员"}};
    for (const auto& [query, name] : dimensions) {
        const nlohmann::json row = report(std::string("sales-summary?") + kMarch + query).json()["rows"][0];
        EXPECT_EQ(row["name"], name) << query;
        EXPECT_EQ(row.contains("customers"), std::string(name) == "未指定业务员") << query;
    }

    const HttpReply csv = report(std::string("sales-summary?format=csv&") + kMarch);
    std::vector<std::string> lines = csv_lines(csv.body);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "报表,销售报表（按客户）");
    EXPECT_EQ(lines[1], "筛选条件,2025-03-01 至 2025-03-31；只计已审核的销售出库与销售退货；退货按负数冲减；毛利按出库时的移动加权成本");
    EXPECT_EQ(lines[5], "客户,单数,销售数量,销售额（元）,退货额（元）,净销售额（元）,成本（元）,毛利（元）,毛利率,销售额占比");
    EXPECT_EQ(lines[6], "客户甲,2,4,100.00,20.00,80.00,44.00,36.00,45.0%,100.0%");
    EXPECT_EQ(lines[7], "合计,2,4,100.00,20.00,80.00,44.00,36.00,45.0%,100.00%");
    // The file is named after the grouping, not after the route, so the two kinds of download can
    // be told apart.
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"sales-customer-"));
    expect_xlsx_equals_csv(csv.body, report(std::string("sales-summary?format=xlsx&") + kMarch).body);

    const HttpReply by_salesperson = report(std::string("sales-summary?format=csv&dimension=salesperson&") + kMarch);
    lines = csv_lines(by_salesperson.body);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "业务员,单数,客户数,销售数量,销售额（元）,退货额（元）,净销售额（元）,成本（元）,毛利（元）,毛利率,销售额占比");
    EXPECT_EQ(lines[6], "未指定业务员,2,1,4,100.00,20.00,80.00,44.00,36.00,45.0%,100.0%");
    // The number of customers has no total: a customer who bought from two salespeople would be
    // counted twice in a sum.
    EXPECT_EQ(lines[7], "合计,2,,4,100.00,20.00,80.00,44.00,36.00,45.0%,100.00%");
    EXPECT_TRUE(by_salesperson.header("Content-Disposition").starts_with("attachment; filename=\"sales-salesperson-"));

    const nlohmann::json empty = report("sales-summary?customer_id=999").json();
    EXPECT_EQ(empty["rows"], nlohmann::json::array());
    // Without net sales there is nothing to take a share of, so the margin is a dash and not 0.0%.
    EXPECT_EQ(empty["totals"]["margin"], "—");
    EXPECT_EQ(csv_lines(report("sales-summary?format=csv&customer_id=999").body).back(),
              "合计,0,0,0.00,0.00,0.00,0.00,0.00,—,100.00%");
}

// The base comes first and the part second, so {8000, 3600} is 3600 of 8000, 45.0%.
TEST(PercentText, IsTheShareInPerCentWithOneDecimalRoundedHalfUp) {
    struct Case {
        std::int64_t base;
        std::int64_t part;
        const char* text;
    };
    // A base of 0 gives a dash. 1 of 2000 is exactly 0.05 % and rounds up to 0.1%, while 1 of 2001
    // is just below and gives 0.0%. Two negatives make a positive share. The last two cases need
    // more than 64 bits on the way: INT64_MIN has no positive counterpart in int64, and INT64_MAX
    // times 100 does not fit.
    const Case cases[] = {
        {0, 5, "—"},        {3, 1, "33.3%"},     {3, 2, "66.7%"},     {8, -1, "-12.5%"},
        {-8, 1, "-12.5%"},  {-8, -1, "12.5%"},   {2000, 1, "0.1%"},   {2001, 1, "0.0%"},
        {5, 0, "0.0%"},     {8000, 3600, "45.0%"}, {1, 3, "300.0%"},
        {INT64_MIN, INT64_MIN, "100.0%"},        {1, INT64_MAX, "922337203685477580700.0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_text(c.base, c.part), c.text) << c.base << " " << c.part;
}

}  // namespace
