// Report prints through the real server: GET /api/print/render of each report target on
// the reports' trading history (two receipts, a sale, a return and a receipt of money),
// their subtitles, rows and totals, and the refusals every report print shares.
#include "support/server_fixture.h"
#include "unit/reports/report_world.h"

#include "print/print_targets.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

// Prints the report targets over HTTP from one small trading history and checks subtitles, rows
// and totals against exact figures. SetUp starts the server, opens the admin session and plants
// the history, whose ids and keys the tests read from world. The tests share its arithmetic: 20
// pieces bought for 220.00, 5 sold for 100.00, 1 returned for 20.00 and 50.00 received. That
// leaves 16 pieces worth 176.00 at a cost of 11.00 each, and a customer who still owes 30.00.
// Tests that post more documents or reversals do so where their later figures allow for them.
class ReportPrints : public ServerFixture {
protected:
    void SetUp() override {
        // The order matters: planting takes the fixture and the admin session, so the server and
        // the session have to be ready first.
        start_server("local");
        admin = admin_session();
        world = plant_report_world(*this, admin);
    }

    // The query is appended as it is and has to start with "&".
    HttpReply render(const std::string& key, const std::string& query = "") {
        return as_admin("GET", "/api/print/render?target_type=REPORT&target_key=" + key + query);
    }
    // For prints expected to succeed; refusals go through render, which hands back the raw reply.
    // A failed print is reported with its key and query and gives an empty object, so an error
    // body is not taken for a print model.
    json printed(const std::string& key, const std::string& query = "") {
        const HttpReply reply = render(key, query);
        EXPECT_EQ(reply.status, 200) << key << query << ": " << reply.body;
        return reply.status == 200 ? reply.json() : json::object();
    }

    ReportWorld world;
};

TEST_F(ReportPrints, StockBalanceStatesItsFiltersAndSumsOnlyTheAmount) {
    const json all = printed("stock-balance");
    EXPECT_EQ(all["title"], "库存余额表");
    EXPECT_EQ(all["subtitle"], "仓库 全部；商品 全部；包含零库存；数量跨单位不可加总，合计只汇总金额");
    ASSERT_EQ(all["rows"].size(), 1u);
    // Warehouse code and name are copied from the row itself, so the comparison fixes the set of
    // fields and the other values but not those two.
    EXPECT_EQ(all["rows"][0], json({{"item_code", "A-10"},
                                    {"item_name", "商品A-10"},
                                    {"unit", "件"},
                                    {"warehouse_code", all["rows"][0]["warehouse_code"]},
                                    {"warehouse_name", all["rows"][0]["warehouse_name"]},
                                    {"qty", "16"},
                                    {"amount_cents", 17600}}));
    EXPECT_EQ(all["totals"], json({{"text", "合计 1 行，金额 176.00 元"}}));
    EXPECT_EQ(all["header_fields"], json::array());

    // A hide_zero without a value counts as switched on; 0 means the same as leaving it out.
    const std::pair<const char*, const char*> hiding[] = {
        {"&hide_zero=", "；隐藏零库存"}, {"&hide_zero=1", "；隐藏零库存"}, {"&hide_zero=0", "；包含零库存"}};
    for (const auto& [query, word] : hiding) {
        EXPECT_NE(printed("stock-balance", query)["subtitle"].get<std::string>().find(word), std::string::npos) << query;
    }
    const std::string ids = "&warehouse_id=1&item_id=" + std::to_string(world.item_id);
    // Filters are stated by id in the subtitle, not by the name of the warehouse or item.
    EXPECT_EQ(printed("stock-balance", ids)["subtitle"],
              "仓库 ID 1；商品 ID " + std::to_string(world.item_id) + "；包含零库存；数量跨单位不可加总，合计只汇总金额");
    // An item id that matches nothing is not an error here: the print is empty and its total still
    // reads 0.00.
    const json none = printed("stock-balance", "&item_id=999");
    EXPECT_EQ(none["rows"], json::array());
    EXPECT_EQ(none["totals"]["text"], "合计 0 行，金额 0.00 元");
}

TEST_F(ReportPrints, StockLedgerTotalsCoverEveryMatchingRowWhenThePrintIsCut) {
    const json all = printed("stock-ledger");
    EXPECT_EQ(all["subtitle"], "全部期间；商品 全部；仓库 全部；方向 全部；业务类型 全部");
    ASSERT_EQ(all["rows"].size(), 4u);
    // The ledger runs from newest to oldest, so the sales return leads.
    const json& newest = all["rows"][0];
    EXPECT_EQ(newest["biz_type"], "销售退货");
    EXPECT_EQ(newest["biz_category"], "");
    EXPECT_EQ(newest["item_code"], "A-10");
    EXPECT_EQ(newest["qty"], "1");
    EXPECT_EQ(newest["amount_cents"], 1100);
    // The quantities add up as 10 + 10 - 5 + 1 = 16, and the amounts as 220.00 - 55.00 + 11.00 =
    // 176.00.
    EXPECT_EQ(all["totals"], json({{"total_qty", "16"}, {"total_amount_text", "176.00"}}));

    const json cut = printed("stock-ledger", "&limit=2");
    EXPECT_EQ(cut["rows"].size(), 2u);
    EXPECT_EQ(cut["subtitle"], "全部期间；商品 全部；仓库 全部；方向 全部；业务类型 全部；共 4 行，本次仅含前 2 行");
    // The limit shortens the rows but not the totals, which still cover all four movements. The
    // subtitle tells the reader that the print was cut.
    EXPECT_EQ(cut["totals"], all["totals"]);

    // The direction is matched by case: "OUT" is not recognised and filters nothing, so all four
    // rows remain.
    EXPECT_EQ(printed("stock-ledger", "&flow=OUT")["rows"].size(), 4u);
    const json out = printed("stock-ledger", "&flow=out&from=2025-03-03");
    EXPECT_EQ(out["subtitle"], "2025-03-03 至 截止不限；商品 全部；仓库 全部；方向 出库；业务类型 全部");
    ASSERT_EQ(out["rows"].size(), 1u);
    EXPECT_EQ(out["rows"][0]["biz_type"], "销售出库");
    EXPECT_EQ(out["rows"][0]["qty"], "-5");
    // Outgoing stock is negative and valued at cost, not at the selling price: 5 × 11.00 = 55.00.
    EXPECT_EQ(out["totals"], json({{"total_qty", "-5"}, {"total_amount_text", "-55.00"}}));
}

TEST_F(ReportPrints, FlowReportsSumTheirAmountsOverThePeriod) {
    const json summary = printed("inventory-summary", "&from=2025-03-03&to=2025-03-31");
    EXPECT_EQ(summary["subtitle"],
              "2025-03-03 至 2025-03-31；商品 全部；仓库 全部；按商品跨仓库汇总；数量跨单位不可加总，合计只汇总金额；"
              "数量为 0、只动金额的流水单列「其他调整」");
    ASSERT_EQ(summary["rows"].size(), 1u);
    // Both receipts lie before the period and form its opening stock of 20. The amounts then have
    // to close: 220.00 + 11.00 - 55.00 + 0.00 = 176.00.
    EXPECT_EQ(summary["rows"][0]["opening_qty"], "20");
    EXPECT_EQ(summary["rows"][0]["closing_amount_cents"], 17600);
    EXPECT_EQ(summary["totals"]["text"], "合计：期初 220.00 元，入库 11.00 元，出库 55.00 元，其他调整 0.00 元，期末 176.00 元");

    const json flow = printed("goods-flow", "&from=2025-03-03&to=2025-03-31");
    EXPECT_EQ(flow["subtitle"], "2025-03-03 至 2025-03-31；仓库 全部；数量跨单位不可加总，合计只汇总金额");
    ASSERT_EQ(flow["rows"].size(), 1u);
    EXPECT_EQ(flow["rows"][0]["in_qty"], "1");
    EXPECT_EQ(flow["rows"][0]["out_qty"], "5");
    EXPECT_EQ(flow["rows"][0]["closing_qty"], "16");
    EXPECT_EQ(flow["totals"]["text"], "合计：收入金额 11.00 元，发出金额 55.00 元，其他调整 0.00 元");
    // A period without movements still prints its total line, with zeros.
    EXPECT_EQ(printed("goods-flow", "&from=2026-01-01")["totals"]["text"],
              "合计：收入金额 0.00 元，发出金额 0.00 元，其他调整 0.00 元");

    const json other = printed("other-flow-summary", "&biz_category=LOSS");
    EXPECT_EQ(other["subtitle"], "全部期间；仓库 全部；业务类型 报损");
    // This report has no totals at all, which is an empty object rather than a line of zeros.
    EXPECT_EQ(other["totals"], json::object());
}

TEST_F(ReportPrints, SalesPrintsShowMarginsSharesAndTheirSums) {
    const json customers = printed("sales-customer");
    EXPECT_EQ(customers["subtitle"], "全部期间；只计已审核的销售出库与销售退货；退货按负数冲减；毛利按出库时的移动加权成本");
    ASSERT_EQ(customers["rows"].size(), 1u);
    const json& row = customers["rows"][0];
    EXPECT_EQ(row["name"], "客户甲");
    // The return counts as an order beside the sale, but its quantity is deducted: 5 - 1 = 4.
    EXPECT_EQ(row["orders"], 2);
    EXPECT_TRUE(row.contains("customers"));
    EXPECT_EQ(row["qty"], "4");
    EXPECT_EQ(row["sales_cents"], 10000);
    EXPECT_EQ(row["return_cents"], 2000);
    EXPECT_EQ(row["net_cents"], 8000);
    EXPECT_EQ(row["cost_cents"], 4400);
    EXPECT_EQ(row["profit_cents"], 3600);
    // The cost is 4 × 1100 = 4400 cents, the profit 8000 - 4400 = 3600, and 3600 / 8000 makes 45.0
    // %. The share is 100.0 % because there is just one customer.
    EXPECT_EQ(row["margin"], "45.0%");
    EXPECT_EQ(row["ratio"], "100.0%");
    EXPECT_EQ(customers["totals"], json({{"text", "合计 1 组，数量 4，净销售额 80.00 元，毛利 36.00 元"}}));

    const json salespeople = printed("sales-salesperson");
    ASSERT_EQ(salespeople["rows"].size(), 1u);
    // Grouped by salesperson, the customers field has a value worth checking; for the customer
    // report above its presence was enough.
    EXPECT_EQ(salespeople["rows"][0]["customers"], 1);
    EXPECT_EQ(printed("sales-customer", "&from=2026-01-01")["totals"]["text"],
              "合计 0 组，数量 0，净销售额 0.00 元，毛利 0.00 元");

    const json profit = printed("sales-profit");
    EXPECT_EQ(profit["subtitle"], "全部期间；商品 全部；客户 全部");
    ASSERT_EQ(profit["rows"].size(), 1u);
    EXPECT_EQ(profit["rows"][0]["margin"], "45.0%");
    EXPECT_EQ(profit["totals"]["text"], "合计：收入 80.00 元，成本 44.00 元，毛利 36.00 元，毛利率 45.0%");
    const json nobody = printed("sales-profit", "&customer_id=7");
    EXPECT_EQ(nobody["subtitle"], "全部期间；商品 全部；客户 ID 7");
    // With no revenue there is nothing to divide by, so the margin prints as a dash and not as
    // 0.0%.
    EXPECT_EQ(nobody["totals"]["text"], "合计：收入 0.00 元，成本 0.00 元，毛利 0.00 元，毛利率 —");
}

TEST_F(ReportPrints, PurchasePrintsDeductReturnsAndTotalEveryMatchingLine) {
    const json cut = printed("purchase-detail", "&limit=1");
    EXPECT_EQ(cut["subtitle"], "全部期间；供应商 全部；商品 全部；仓库 全部；退货数量与金额按负数冲减；共 2 行，本次仅含前 1 行");
    ASSERT_EQ(cut["rows"].size(), 1u);
    EXPECT_EQ(cut["rows"][0]["date"], "2025-03-01");
    EXPECT_EQ(cut["rows"][0]["kind"], "采购入库");
    EXPECT_EQ(cut["rows"][0]["supplier"], "供应商甲");
    EXPECT_EQ(cut["rows"][0]["qty"], "10");
    EXPECT_EQ(cut["rows"][0]["price_cents"], 1000);
    // One of two lines is printed, the 10 pieces at 10.00, but the totals cover both: 20 pieces
    // and 220.00.
    EXPECT_EQ(cut["totals"], json({{"total_qty", "20"}, {"total_amount_text", "220.00"}}));

    const json by_item = printed("purchase-summary-item");
    EXPECT_EQ(by_item["subtitle"], "全部期间；供应商 全部；仓库 全部；按商品汇总；均价 = 入库金额 ÷ 入库数量");
    ASSERT_EQ(by_item["rows"].size(), 1u);
    EXPECT_EQ(by_item["rows"][0]["item_code"], "A-10");
    EXPECT_EQ(by_item["rows"][0]["in_qty"], "20");
    // The average is weighted by quantity: 22000 cents / 20 pieces = 1100.
    EXPECT_EQ(by_item["rows"][0]["avg_price_cents"], 1100);
    EXPECT_EQ(by_item["totals"], json({{"total_qty", "20"}, {"total_amount_text", "220.00"}}));

    // A period holding only a return: negative figures and no average price.
    const json purchase_return = {{"doc_type", "PUR_RET"}, {"warehouse_id", 1}, {"doc_date", "2025-03-20"},
                                  {"partner_id", world.supplier_id}, {"save_as_draft", false},
                                  {"lines", {{{"item_id", world.item_id}, {"qty", "2"}, {"price_cents", 1100}}}}};
    // Saved as a final document and not as a draft, since its figures have to appear in the
    // reports below. It comes after the receipt checks, whose totals it would otherwise change.
    ASSERT_EQ(as_admin("POST", "/api/documents", purchase_return.dump()).status, 200);
    const json returns_only = printed("purchase-summary-supplier", "&from=2025-03-15");
    EXPECT_EQ(returns_only["subtitle"], "2025-03-15 至 截止不限；商品 全部；仓库 全部；按供应商汇总；均价 = 入库金额 ÷ 入库数量");
    ASSERT_EQ(returns_only["rows"].size(), 1u);
    // The returned amount is shown as a positive figure in its own field, while the net quantity
    // and amount turn negative: 0 - 2200 = -2200. With nothing received there is no quantity to
    // divide by, and avg_price_cents holds a dash instead of a number.
    EXPECT_EQ(returns_only["rows"][0], json({{"supplier", "供应商甲"},
                                             {"in_qty", "0"},
                                             {"in_amount_cents", 0},
                                             {"return_amount_cents", 2200},
                                             {"qty", "-2"},
                                             {"amount_cents", -2200},
                                             {"avg_price_cents", "—"}}));
    EXPECT_EQ(returns_only["totals"], json({{"total_qty", "-2"}, {"total_amount_text", "-22.00"}}));
    const json detail = printed("purchase-detail", "&from=2025-03-15");
    ASSERT_EQ(detail["rows"].size(), 1u);
    EXPECT_EQ(detail["rows"][0]["kind"], "采购退货");
    EXPECT_EQ(detail["rows"][0]["amount_cents"], -2200);
}

TEST_F(ReportPrints, FundLedgerTellsReversalsByTheirLinkAndNamesItsAccount) {
    // The note contains the word for reversal, yet this is an ordinary receipt. A ledger that
    // judged by the text would misname it; the third row below has to read 收款.
    const json none = {{"direction", 1}, {"partner_key", world.customer_key}, {"amount_cents", 700},
                       {"account_id", 1}, {"method", "BANK"}, {"settled_on", "2025-03-12"}, {"note", "撤销测试"}};
    ASSERT_EQ(as_admin("POST", "/api/settlements", none.dump()).status, 200);
    // Reverses the planted receipt of 50.00, which adds a row of its own and leaves the original
    // in the ledger.
    ASSERT_EQ(as_admin("POST", "/api/settlements/" + std::to_string(world.receipt_id) + "/reverse").status, 200);

    const json all = printed("fund-ledger", "&account_id=all");
    EXPECT_EQ(all["subtitle"], "全部期间；账户 全部账户");
    EXPECT_EQ(all["totals"], json::object());
    ASSERT_EQ(all["rows"].size(), 4u);
    // Joins kind, method, income and summary, so one comparison covers the row. The opening row
    // has no method and prints 未记录.
    auto brief = [](const json& row) {
        return row["kind"].get<std::string>() + "/" + row["method"].get<std::string>() + "/" +
               std::to_string(row["income_cents"].get<std::int64_t>()) + "/" + row["summary"].get<std::string>();
    };
    EXPECT_EQ(brief(all["rows"][0]), "期初/未记录/0/期初余额");
    EXPECT_EQ(brief(all["rows"][1]), "收款/现金/5000/");
    EXPECT_EQ(brief(all["rows"][2]), "收款/银行/700/撤销测试");
    EXPECT_EQ(all["rows"][3]["kind"], "撤销收款");
    // The running balance is 0 + 5000 + 700 - 5000 = 700.
    EXPECT_EQ(all["rows"][3]["balance_cents"], 700);

    EXPECT_EQ(printed("fund-ledger", "&account_id=1&from=2025-03-11")["subtitle"], "2025-03-11 至 截止不限；账户 ID 1");
    // A missing, an empty and a zero account all mean money not booked to an account. Seeing the
    // whole ledger takes the word "all".
    for (const char* query : {"", "&account_id=", "&account_id=0"}) {
        const json unbooked = printed("fund-ledger", query);
        EXPECT_EQ(unbooked["subtitle"], "全部期间；账户 未指定账户") << query;
        EXPECT_EQ(unbooked["rows"].size(), 1u) << query;
    }
    // A number is read up to its last digit, but text without a leading digit or a value beyond 64
    // bits is refused.
    EXPECT_EQ(printed("fund-ledger", "&account_id=1abc")["subtitle"], "全部期间；账户 ID 1");
    EXPECT_EQ(render("fund-ledger", "&account_id=abc").error(), "400 INVALID_INPUT 参数不是合法数字：account_id");
    EXPECT_EQ(render("fund-ledger", "&account_id=99999999999999999999").error(),
              "400 INVALID_INPUT 参数不是合法数字：account_id");
    // An unknown account is an error, unlike an unknown item in the stock balance, which prints an
    // empty table.
    EXPECT_EQ(render("fund-ledger", "&account_id=999").error(), "404 NOT_FOUND 资金账户不存在");
}

TEST_F(ReportPrints, AgingTotalsEachDirectionAndOffersTheCutOffDate) {
    json header = {{"code", "AG"}, {"name", "账龄"}, {"target_type", "REPORT"}, {"target_key", "ar-ap-aging"},
                   {"columns", {{{"column_key", "partner_name"}}}}, {"header_text", "截止 {as_of}"}, {"is_default", true}};
    // As the default of its target, this template is used by each aging print in this test without
    // being named. Its header shows that as_of is offered as a placeholder.
    ASSERT_EQ(as_admin("POST", "/api/print-templates", header.dump()).status, 200);

    const json receivable = printed("ar-ap-aging", "&direction=1&as_of=2025-04-05");
    EXPECT_EQ(receivable["subtitle"],
              "方向 应收；截止日 2025-04-05；按截止日时点还原（业务日期晚于截止日不计入，核销按核销日期还原）");
    EXPECT_EQ(receivable["header_text"], "截止 2025-04-05");
    ASSERT_EQ(receivable["rows"].size(), 1u);
    // The sale of 10000 less the 5000 received leaves 5000 in the 31-60 day range. The return
    // stands as -2000 in its own, younger range and is not set off against the sale, so the total
    // is 3000.
    EXPECT_EQ(receivable["rows"][0], json({{"partner_name", "客户甲"},
                                           {"direction", "应收"},
                                           {"total_cents", 3000},
                                           {"not_due_cents", 0},
                                           {"d1_30_cents", -2000},
                                           {"d31_60_cents", 5000},
                                           {"d61_90_cents", 0},
                                           {"d90_plus_cents", 0}}));
    EXPECT_EQ(receivable["totals"]["text"], "合计 30.00 元；未到期 0.00；1-30 天 -20.00；31-60 天 50.00；61-90 天 0.00；90 天以上 0.00");

    // The direction may be given as letters as well as a number. rfind with position 0 tests for a
    // prefix, which leaves the rest of the subtitle open.
    const json payable = printed("ar-ap-aging", "&direction=AP&as_of=2025-04-05");
    EXPECT_EQ(payable["subtitle"].get<std::string>().rfind("方向 应付；", 0), 0u);
    // The receipt of 2025-03-01 is 35 days old on the cut-off date, so it falls into 31-60 days.
    EXPECT_EQ(payable["totals"]["text"], "合计 220.00 元；未到期 0.00；1-30 天 0.00；31-60 天 220.00；61-90 天 0.00；90 天以上 0.00");

    const json both = printed("ar-ap-aging", "&as_of=2025-04-05");
    EXPECT_EQ(both["subtitle"].get<std::string>().rfind("方向 应收及应付；截止日 2025-04-05；", 0), 0u);
    EXPECT_EQ(both["rows"].size(), 2u);
    // Without a direction both sides are printed, each with its own totals. Receivables and
    // payables are not netted.
    EXPECT_EQ(both["totals"]["text"],
              "应收合计 30.00 元；未到期 0.00；1-30 天 -20.00；31-60 天 50.00；61-90 天 0.00；90 天以上 0.00；"
              "应付合计 220.00 元；未到期 0.00；1-30 天 0.00；31-60 天 220.00；61-90 天 0.00；90 天以上 0.00");

    // An empty cut-off date is accepted and matches nothing; it does not stand for today.
    const json empty_date = printed("ar-ap-aging", "&direction=1&as_of=");
    EXPECT_EQ(empty_date["rows"], json::array());
    EXPECT_EQ(empty_date["totals"]["text"], "合计 0.00 元；未到期 0.00；1-30 天 0.00；31-60 天 0.00；61-90 天 0.00；90 天以上 0.00");
}

TEST_F(ReportPrints, StatementPrintsItsLinesAndTheReversalOfAReceipt) {
    const std::string march = "&partner_key=" + world.customer_key + "&from=2025-03-01&to=2025-03-31";
    const json statement = printed("statement", march);
    EXPECT_EQ(statement["subtitle"], "往来单位 客户甲；方向 应收；期间 2025-03-01 至 2025-03-31");
    auto brief = [](const json& rows) {
        std::vector<std::string> lines;
        for (const json& row : rows) {
            lines.push_back(row["kind"].get<std::string>() + "/" + row["summary"].get<std::string>() + "/" +
                            std::to_string(row["balance_cents"].get<std::int64_t>()));
        }
        return lines;
    };
    // The balance runs down the lines: 10000 after the sale, 8000 after the return and 3000 after
    // the receipt.
    EXPECT_EQ(brief(statement["rows"]),
              (std::vector<std::string>{"单据/销售出库/10000", "单据/销售退货/8000", "收款/收款/3000"}));
    EXPECT_EQ(statement["totals"]["closing_text"], "30.00");
    EXPECT_EQ(statement["totals"]["settle_net_text"], "50.00 元");
    EXPECT_EQ(statement["totals"]["reverse_text"], "0 笔 0.00 元");
    EXPECT_EQ(statement["totals"]["opening_text"], "0.00");
    // A missing and an empty partner key are refused alike, since a statement needs a partner.
    EXPECT_EQ(render("statement").error(), "400 INVALID_INPUT 请指定往来单位");
    EXPECT_EQ(render("statement", "&partner_key=").error(), "400 INVALID_INPUT 请指定往来单位");

    // The supplier's statement is payable without being told.
    const json supplier = printed("statement", "&partner_key=" + world.supplier_key);
    EXPECT_EQ(supplier["subtitle"], "往来单位 供应商甲；方向 应付；期间 全部期间");
    EXPECT_EQ(supplier["totals"]["closing_text"], "220.00");

    const HttpReply reversal = as_admin("POST", "/api/settlements/" + std::to_string(world.receipt_id) + "/reverse");
    ASSERT_EQ(reversal.status, 200) << reversal.body;
    // Printed without a period, so the reversal is included whatever date it was given; the March
    // filter would drop it if that date lay outside the month.
    const json after = printed("statement", "&partner_key=" + world.customer_key);
    ASSERT_EQ(after["rows"].size(), 4u);
    EXPECT_EQ(after["rows"][3]["kind"], "收款撤销");
    std::string receipt_no;
    // The receipt's number is generated, so it is looked up by id. If the id were not listed, the
    // number would stay empty and the prefix check below would fail.
    for (const json& settlement : as_admin("GET", "/api/settlements").json()) {
        if (settlement["id"] == world.receipt_id) receipt_no = settlement["settle_no"];
    }
    EXPECT_EQ(after["rows"][3]["summary"].get<std::string>().rfind("撤销收款（原单 " + receipt_no + "）", 0), 0u);
    EXPECT_EQ(after["totals"]["reverse_text"], "1 笔 50.00 元");
    // The receipt of 50.00 and its reversal cancel out, while the reversal is also counted on its
    // own as one entry of 50.00.
    EXPECT_EQ(after["totals"]["settle_net_text"], "0.00 元");
}

TEST_F(ReportPrints, AMalformedFilterNumberFailsEveryReportPrint) {
    // Goes through the catalogue, so a new report target is covered without a change here. The
    // number check applies even to reports that take no item, and it comes before a report's own
    // demands: the statement fails on item_id, not on its missing partner.
    for (const PrintTargetDef& target : print_targets()) {
        if (target.type != "REPORT") continue;
        EXPECT_EQ(render(target.key, "&item_id=abc").error(), "400 INVALID_INPUT 参数不是合法数字：item_id") << target.key;
        // An empty limit is a bad number, although an empty account_id is accepted by the fund
        // ledger.
        EXPECT_EQ(render(target.key, "&limit=").error(), "400 INVALID_INPUT 参数不是合法数字：limit") << target.key;
    }
}

}  // namespace
