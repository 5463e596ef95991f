// Revenue on the footing the stock is valued on, through the real routes: the same sale
// typed with the 含税 box ticked and unticked earns the same in 销售毛利, 销售汇总, 销售明细
// and on the dashboard, without tax under NET and with it under INCLUSIVE, against the
// cost its approval booked.
#include "trade_report_fixture.h"

#include <string>

using namespace vantri;
using namespace vantri::test;

namespace {

class SalesFooting : public TradeReportTest {
protected:
    nlohmann::json json(const std::string& path_and_query) {
        const HttpReply reply = report(path_and_query);
        EXPECT_EQ(reply.status, 200) << path_and_query << ": " << reply.body;
        return reply.json();
    }
    // One line of `item` at 13 %, saved with approval on `date`.
    void approved(const std::string& type, const std::string& date, std::int64_t partner, std::int64_t item,
                  const std::string& qty, std::int64_t price_cents, bool includes_tax) {
        const nlohmann::json body = {
            {"doc_type", type},
            {"warehouse_id", w.warehouse_id},
            {"doc_date", date},
            {"partner_id", partner},
            {"save_as_draft", false},
            {"lines",
             {{{"item_id", item}, {"qty", qty}, {"price_cents", price_cents}, {"tax_rate_bp", 1300},
               {"price_includes_tax", includes_tax}}}}};
        const HttpReply reply = as_admin("POST", "/api/documents", body.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
    }
};

TEST_F(SalesFooting, TheSameSaleTypedEitherWayEarnsTheSameOnTheBasisFooting) {
    struct Case {
        const char* basis;
        const char* month;  // "YYYY-MM": receipt on day 01, the sale typed with tax on 02, without on 03
        std::int64_t revenue;
        std::int64_t cost;
    };
    // 10 bought at 11.30 with tax (net 10.00); 4 sold at 22.60 with tax, or 20.00 without.
    const Case cases[] = {{"NET", "2025-05", 8000, 4000}, {"INCLUSIVE", "2025-06", 9040, 4520}};
    for (const Case& c : cases) {
        exec(std::string("INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES "
                         "('cost_basis', '") + c.basis + "', '2025-01-01 00:00:00', 'test');");
        exec(std::string("INSERT INTO item (code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, "
                         "updated_at) VALUES ('T-") + c.basis + "', '含税商品', '件', (SELECT id FROM unit WHERE code = "
                         "'JIAN'), 1300, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');");
        const std::int64_t item = mdb.query_int(std::string("SELECT id FROM item WHERE code = 'T-") + c.basis + "'");
        const std::string month = c.month;
        approved("PUR_IN", month + "-01", w.supplier_id, item, "10", 1130, true);
        approved("SAL_OUT", month + "-02", w.customer_id, item, "4", 2260, true);
        approved("SAL_OUT", month + "-03", w.customer_id, item, "4", 2000, false);

        for (const char* day : {"-02", "-03"}) {
            const std::string on = month + day;
            const std::string what = std::string(c.basis) + " " + on;
            const std::string period = "from=" + on + "&to=" + on;
            nlohmann::json profit = json("sales-profit?" + period);
            ASSERT_EQ(profit.size(), 1u) << what;
            EXPECT_EQ(profit[0]["revenue_cents"], c.revenue) << what;
            EXPECT_EQ(profit[0]["cost_cents"], c.cost) << what;
            EXPECT_EQ(profit[0]["profit_cents"], c.revenue - c.cost) << what;

            nlohmann::json summary = json("sales-summary?" + period)["totals"];
            EXPECT_EQ(summary["sales_cents"], c.revenue) << what;
            EXPECT_EQ(summary["profit_cents"], c.revenue - c.cost) << what;

            nlohmann::json detail = json("sales-detail?" + period);
            EXPECT_EQ(detail["totals"]["revenue_cents"], c.revenue) << what;
            EXPECT_EQ(detail["totals"]["profit_cents"], c.revenue - c.cost) << what;
            EXPECT_EQ(detail["rows"][0]["revenue_cents"], c.revenue) << what;
            EXPECT_EQ(detail["rows"][0]["profit_cents"], c.revenue - c.cost) << what;

            nlohmann::json today = json("dashboard?today=" + on)["today"];
            EXPECT_EQ(today["sales_cents"], c.revenue) << what;
            EXPECT_EQ(today["cost_cents"], c.cost) << what;
            EXPECT_EQ(today["profit_cents"], c.revenue - c.cost) << what;
        }
    }
}

}  // namespace
