// The purchase detail and summary reports over the report world (receipts of 10 at
// 10.00 and 10 at 12.00 from 供应商甲), and over planted returns, typed-in suppliers and
// items whose average price rounds.
#include "trade_report_fixture.h"

using namespace vantri;
using namespace vantri::test;

namespace {

// Checks the purchase detail and summary routes in their JSON, CSV and XLSX forms. The planted
// world alone gives 20 pieces for 22000 cents, which fixes the paging, filters, grouping and
// download layout. One test adds returns, suppliers without a partner record and uneven prices by
// SQL, to pin down signs and rounding. In the summary, returns lower the net quantity and amount
// but stay out of the average. Downloads are compared line by line as CSV, and the XLSX is then
// held against that CSV.
constexpr const char* kMarch = "from=2025-03-01&to=2025-03-31";

class PurchaseReportTest : public TradeReportTest {
protected:
    // Read from the database, so the expected rows do not depend on what the planted warehouse is
    // called.
    std::string warehouse_name() { return mdb.query_text("SELECT name FROM warehouse WHERE id = 1"); }

    // Approved on 03-15: a return of 2 A-10 at 5.00 to 供应商甲; receipts from a typed-in
    // supplier of 3 B-1 for 10.00, 3 B-2 for 20.00 and 2 B-3 for 0.01; a return of A-9
    // without any supplier; and a draft, a voided receipt and a purchase order, which no
    // report counts.
    void plant_returns_and_rounding() {
        // Quantities are stored in ten-thousandths, so 20000 is 2 pieces, and amounts in cents.
        // Returns are stored as positive numbers; it is the report that turns them negative. A
        // supplier is given by partner_id, or by the text in customer when that is 0, and document
        // 952 has neither. The ids start at 901 and 950 to keep them recognisable beside the
        // planted world.
        exec(R"sql(
INSERT INTO item (id, code, name, unit, status, is_deleted, created_at, updated_at)
VALUES (901, 'A-9', '商品A-9', '件', 1, 0, '2025-01-01', '2025-01-01'),
       (902, 'B-1', '商品B-1', '箱', 1, 0, '2025-01-01', '2025-01-01'),
       (903, 'B-2', '商品B-2', '箱', 1, 0, '2025-01-01', '2025-01-01'),
       (904, 'B-3', '商品B-3', '箱', 1, 0, '2025-01-01', '2025-01-01');
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, partner_id, customer, status, created_at)
VALUES (950, 'P-950', 'PUR_RET', '2025-03-15', 1, 1, '供应商甲', 'APPROVED', '2025-03-15'),
       (951, 'P-951', 'PUR_IN', '2025-03-15', 1, 0, '散户乙', 'APPROVED', '2025-03-15'),
       (952, 'P-952', 'PUR_RET', '2025-03-15', 1, 0, '', 'APPROVED', '2025-03-15'),
       (953, 'P-953', 'PUR_IN', '2025-03-15', 1, 1, '', 'DRAFT', '2025-03-15'),
       (954, 'P-954', 'PUR_IN', '2025-03-15', 1, 1, '', 'VOIDED', '2025-03-15'),
       (955, 'P-955', 'PUR_ORDER', '2025-03-15', 1, 1, '', 'APPROVED', '2025-03-15');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents)
VALUES (9501, 950, 1, (SELECT id FROM item WHERE code = 'A-10'), 20000, 500, 1000),
       (9511, 951, 1, 902, 30000, 333, 1000),
       (9512, 951, 2, 903, 30000, 667, 2000),
       (9513, 951, 3, 904, 20000, 1, 1),
       (9521, 952, 1, 901, 10000, 700, 700),
       (9531, 953, 1, 902, 10000, 100, 100),
       (9541, 954, 1, 902, 10000, 100, 100),
       (9551, 955, 1, 902, 10000, 100, 100);
)sql");
    }
};

TEST_F(PurchaseReportTest, PurchaseDetailPagesTheLinesAndSaysWhenThePageIsCut) {
    const nlohmann::json page = report(std::string("purchase-detail?") + kMarch).json();
    EXPECT_EQ(page["total"], 2);
    EXPECT_EQ(page["truncated"], false);
    // 10 at 1000 plus 10 at 1200 cents. Quantities are sent as text, amounts as numbers.
    EXPECT_EQ(page["totals"], nlohmann::json({{"qty", "20"}, {"amount_cents", 22000}}));
    ASSERT_EQ(page["rows"].size(), 2u);
    // The whole object is compared, so a field that is added, renamed or dropped fails here as
    // well.
    EXPECT_EQ(page["rows"][0], nlohmann::json({{"date", "2025-03-01"},
                                               {"doc_no", doc_no(w.purchase_1)},
                                               {"kind", "采购入库"},
                                               {"supplier", "供应商甲"},
                                               {"item_id", w.item_id},
                                               {"item_code", "A-10"},
                                               {"item_name", "商品A-10"},
                                               {"spec", ""},
                                               {"unit", "件"},
                                               {"warehouse_name", warehouse_name()},
                                               {"qty", "10"},
                                               {"price_cents", 1000},
                                               {"amount_cents", 10000}}));
    EXPECT_EQ(page["rows"][1]["price_cents"], 1200);

    struct Case {
        std::string query;
        std::size_t rows;
        std::int64_t total;
        bool truncated;
    };
    const std::string supplier = std::to_string(w.supplier_id);
    // The total counts every matching line whatever the page, and truncated says whether lines
    // follow the page: limit=1 leaves one behind, while limit=1 with offset=1 reaches the end. A
    // limit of 0 gives both lines, and an offset past the end gives no rows but still a total of
    // 2. The sales filters customer_id and salesperson_id have no effect here.
    const Case cases[] = {
        {"limit=1", 1, 2, true},
        {"limit=1&offset=1", 1, 2, false},
        {"limit=0", 2, 2, false},
        {"offset=2", 0, 2, false},
        {"supplier_id=" + supplier, 2, 2, false},
        {"supplier_id=999", 0, 0, false},
        {"item_id=" + std::to_string(w.item_id), 2, 2, false},
        {"warehouse_id=2", 0, 0, false},
        {"customer_id=999&salesperson_id=9", 2, 2, false},
        {"from=2025-03-02", 1, 1, false},
    };
    for (const Case& c : cases) {
        const nlohmann::json p = report("purchase-detail?" + c.query).json();
        EXPECT_EQ(p["rows"].size(), c.rows) << c.query;
        EXPECT_EQ(p["total"], c.total) << c.query;
        EXPECT_EQ(p["truncated"], c.truncated) << c.query;
    }
    // An id that is not a number is refused; it is not treated as a missing filter.
    EXPECT_EQ(report("purchase-detail?supplier_id=x").error(), "400 INVALID_INPUT 参数格式不正确: supplier_id");
}

TEST_F(PurchaseReportTest, PurchaseSummaryGroupsEveryLineAndAveragesTheReceiptsOnly) {
    const nlohmann::json expected_item = {{"item_id", w.item_id},
                                          {"item_code", "A-10"},
                                          {"item_name", "商品A-10"},
                                          {"spec", ""},
                                          {"unit", "件"},
                                          {"in_qty", "20"},
                                          {"in_amount_cents", 22000},
                                          {"return_amount_cents", 0},
                                          {"qty", "20"},
                                          {"amount_cents", 22000},
                                          {"has_inbound", true},
                                          {"avg_price_cents", 1100}};
    // The summary ignores paging: even offset=1 must still return its only row. The average is
    // 22000 / 20 = 1100.
    for (const char* paging : {"", "&offset=1", "&limit=1"}) {
        const nlohmann::json summary = report(std::string("purchase-summary?by=item&") + kMarch + paging).json();
        ASSERT_EQ(summary["rows"].size(), 1u) << paging;
        EXPECT_EQ(summary["rows"][0], expected_item) << paging;
        EXPECT_EQ(summary["totals"]["in_qty"], "20") << paging;
        EXPECT_EQ(summary["totals"]["avg_price_cents"], 1100) << paging;
    }
    const nlohmann::json by_supplier = report("purchase-summary").json();
    ASSERT_EQ(by_supplier["rows"].size(), 1u);
    EXPECT_EQ(by_supplier["rows"][0]["supplier"], "供应商甲");
    EXPECT_EQ(by_supplier["rows"][0]["partner_id"], w.supplier_id);
    EXPECT_FALSE(by_supplier["rows"][0].contains("item_code"));
    // Only the exact word "item" groups by item; other spellings and an empty value give the
    // supplier grouping, which is also the default.
    for (const char* by : {"Item", "", "supplier"}) {
        EXPECT_EQ(report(std::string("purchase-summary?by=") + by).json()["rows"][0]["supplier"], "供应商甲") << by;
    }

    const nlohmann::json empty = report("purchase-summary?supplier_id=999").json();
    EXPECT_EQ(empty["rows"], nlohmann::json::array());
    // With nothing received there is no quantity to divide by, so the average is null, which a
    // reader can tell apart from a price of zero.
    EXPECT_EQ(empty["totals"]["has_inbound"], false);
    EXPECT_TRUE(empty["totals"]["avg_price_cents"].is_null());
}

TEST_F(PurchaseReportTest, ReturnsCountNegativeAndLeaveTheAverageWhereTheReceiptsPutIt) {
    plant_returns_and_rounding();
    const nlohmann::json detail = report("purchase-detail?from=2025-03-15").json();
    // One line from document 950, three from 951 and one from 952. The draft, the voided receipt
    // and the order would bring it to eight.
    ASSERT_EQ(detail["total"], 5);
    const nlohmann::json& ret = detail["rows"][0];
    EXPECT_EQ(ret["doc_no"], "P-950");
    EXPECT_EQ(ret["kind"], "采购退货");
    EXPECT_EQ(ret["qty"], "-2");
    // The unit price stays positive; the sign is carried by the quantity and the amount.
    EXPECT_EQ(ret["price_cents"], 500);
    EXPECT_EQ(ret["amount_cents"], -1000);
    EXPECT_EQ(detail["rows"][1]["supplier"], "散户乙");
    EXPECT_EQ(detail["rows"][4]["supplier"], "未指定供应商");
    // Quantity -2 + 3 + 3 + 2 - 1 = 5, and amount -1000 + 1000 + 2000 + 1 - 700 = 1301 cents.
    EXPECT_EQ(detail["totals"], nlohmann::json({{"qty", "5"}, {"amount_cents", 1301}}));

    // code → in_qty, in_amount, return_amount, qty, amount, has_inbound, average
    const nlohmann::json items = report("purchase-summary?by=item").json()["rows"];
    // Each row is flattened to one string, so a mismatch prints the complete row and the order of
    // rows is checked too.
    std::vector<std::string> seen;
    for (const nlohmann::json& r : items) {
        seen.push_back(r["item_code"].get<std::string>() + " " + r["in_qty"].get<std::string>() + " " +
                       std::to_string(r["in_amount_cents"].get<long long>()) + " " +
                       std::to_string(r["return_amount_cents"].get<long long>()) + " " + r["qty"].get<std::string>() +
                       " " + std::to_string(r["amount_cents"].get<long long>()) + " " + (r["has_inbound"] ? "in" : "no-in") +
                       " " + r["avg_price_cents"].dump());
    }
    // For A-10 the average stays 22000 / 20 = 1100; dividing the net figures, 21000 / 18, would
    // give about 1167. The B items show the rounding: 1000 / 3 goes down to 333, 2000 / 3 up to
    // 667, and 1 / 2, exactly half a cent, up to 1. A-10 comes before A-9 because codes sort as
    // text.
    EXPECT_EQ(seen, (std::vector<std::string>{"A-10 20 22000 1000 18 21000 in 1100", "A-9 0 0 700 -1 -700 no-in null",
                                              "B-1 3 1000 0 3 1000 in 333", "B-2 3 2000 0 3 2000 in 667",
                                              "B-3 2 1 0 2 1 in 1"}));

    const nlohmann::json suppliers = report("purchase-summary").json()["rows"];
    ASSERT_EQ(suppliers.size(), 3u);  // byte order of the names
    EXPECT_EQ(suppliers[0]["supplier"], "供应商甲");
    EXPECT_EQ(suppliers[1]["supplier"], "散户乙");
    // Partner id 0 marks a supplier that was only typed in, so its group is formed by name.
    EXPECT_EQ(suppliers[1]["partner_id"], 0);
    EXPECT_EQ(suppliers[2]["supplier"], "未指定供应商");
    EXPECT_EQ(suppliers[2]["has_inbound"], false);

    const std::vector<std::string> csv = csv_lines(report("purchase-summary?by=item&format=csv&item_id=901").body);
    ASSERT_EQ(csv.size(), 8u);
    // The return column shows 7.00 as a positive figure while the net columns are negative, and
    // the absent average is printed as a dash. The totals row follows the same rules.
    EXPECT_EQ(csv[6], "A-9,商品A-9,,件,0,0.00,7.00,-1,-7.00,—");
    EXPECT_EQ(csv[7], "合计,,,,0,0.00,7.00,-1,-7.00,—");
}

TEST_F(PurchaseReportTest, PurchaseDownloadsCarryEveryLineTheirDescriptionAndTotals) {
    // The limit and offset are sent to show that a download ignores them: both lines come out, and
    // the XLSX requested without them must match.
    const HttpReply csv = report(std::string("purchase-detail?format=csv&limit=1&offset=1&") + kMarch);
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"purchase-detail-"));
    const std::vector<std::string> lines = csv_lines(csv.body);
    // Title and filter description come first, the column heads at index 5, the two receipts at 6
    // and 7, and the totals last.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "报表,采购明细");
    EXPECT_EQ(lines[1], "筛选条件,2025-03-01 至 2025-03-31；供应商 全部；商品 全部；仓库 全部；"
                        "包含采购入库与采购退货，退货数量与金额按负数冲减，仅统计已审核单据；共 2 行；全部导出");
    EXPECT_EQ(lines[5], "日期,单号,类型,供应商,商品编码,商品名称,规格,单位,仓库,数量,单价（元）,金额（元）");
    EXPECT_EQ(lines[6], "2025-03-01," + doc_no(w.purchase_1) + ",采购入库,供应商甲,A-10,商品A-10,,件," + warehouse_name() +
                            ",10,10.00,100.00");
    // The totals row leaves the unit price empty, since prices of different lines do not add up.
    EXPECT_EQ(lines[8], "合计,,,,,,,,,20,,220.00");
    expect_xlsx_equals_csv(csv.body, report(std::string("purchase-detail?format=xlsx&") + kMarch).body);

    const HttpReply by_item = report(std::string("purchase-summary?by=item&format=csv&") + kMarch);
    const std::vector<std::string> item_lines = csv_lines(by_item.body);
    ASSERT_EQ(item_lines.size(), 8u);
    EXPECT_EQ(item_lines[0], "报表,采购汇总（按商品）");
    EXPECT_EQ(item_lines[1], "筛选条件,2025-03-01 至 2025-03-31；供应商 全部；商品 全部；仓库 全部；"
                             "包含采购入库与采购退货，退货数量与金额按负数冲减，仅统计已审核单据；维度 按商品；"
                             "均价 = 入库金额 ÷ 入库数量（只计入库，退货不参与）");
    // The summary swaps the document columns for received, returned and net figures, and here the
    // last column does have a total: the overall average of 11.00.
    EXPECT_EQ(item_lines[5], "商品编码,商品名称,规格,单位,入库数量,入库金额（元）,退货额（元）,净数量,净金额（元）,入库均价（元）");
    EXPECT_EQ(item_lines[6], "A-10,商品A-10,,件,20,220.00,0.00,20,220.00,11.00");
    EXPECT_EQ(item_lines[7], "合计,,,,20,220.00,0.00,20,220.00,11.00");
    EXPECT_TRUE(by_item.header("Content-Disposition").starts_with("attachment; filename=\"purchase-summary-item-"));
    expect_xlsx_equals_csv(by_item.body, report(std::string("purchase-summary?by=item&format=xlsx&") + kMarch).body);

    // Grouped by supplier the four item columns give way to one name, the other columns keep their
    // order, and the file name states the grouping.
    const HttpReply by_supplier = report("purchase-summary?format=csv");
    const std::vector<std::string> supplier_lines = csv_lines(by_supplier.body);
    ASSERT_EQ(supplier_lines.size(), 8u);
    EXPECT_EQ(supplier_lines[5], "供应商,入库数量,入库金额（元）,退货额（元）,净数量,净金额（元）,入库均价（元）");
    EXPECT_EQ(supplier_lines[7], "合计,20,220.00,0.00,20,220.00,11.00");
    EXPECT_TRUE(by_supplier.header("Content-Disposition").starts_with("attachment; filename=\"purchase-summary-supplier-"));
}

}  // namespace
