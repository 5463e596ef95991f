// The reports that read the cost of goods, over moves at and below zero stock: sales past
// zero cost nothing when booked, the receipt covering them gives their cost to the cost
// of goods, and 销售毛利, the dashboard and 进销存汇总 count that cost once, in its period.
#include <gtest/gtest.h>

#include "documents/document_engine.h"
#include "core/db/db.h"
#include "reports/report_service.h"
#include "reports/stock_flow_query.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantri::test {
namespace {

constexpr std::int64_t kUnit = 10'000;

class CostOfGoods : public ::testing::Test {
protected:
    void SetUp() override {
        sql_write(mdb.db(), "INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES "
                            "('allow_negative_stock', '1', '2025-01-01 00:00:00', 'test');");
    }
    std::int64_t booked(const std::string& type, const std::string& date, std::int64_t units, std::int64_t price) {
        DocInput in;
        in.doc_type = type;
        in.warehouse_id = 1;
        in.doc_date = date;
        DocLineInput l;
        l.item_id = seed.item_a;
        l.qty = units * kUnit;
        l.price_cents = price;
        l.price_includes_tax = true;  // the amounts typed are what the goods cost
        in.lines.push_back(l);
        if (type == "PUR_IN" || type == "PUR_RET") in.partner_id = seed.supplier;
        if (type == "SAL_OUT") in.partner_id = seed.customer;
        return engine.save_and_approve(in, false).id;
    }
    static ReportFilter period(const std::string& from, const std::string& to) {
        ReportFilter f;
        f.from = from;
        f.to = to;
        return f;
    }
    // "revenue/cost/profit" of each item of 销售毛利.
    std::vector<std::string> profit(const ReportFilter& f) const {
        std::vector<std::string> out;
        for (const SalesProfitRow& r : reports.sales_profit(f)) {
            out.push_back(r.item_code + " " + std::to_string(r.revenue_cents) + "/" + std::to_string(r.cost_cents) + "/" +
                          std::to_string(r.profit_cents));
        }
        return out;
    }
    // "opening in out adjust closing" amounts of each item of 进销存汇总, read every way
    // the report can read the ledger; "differ" when two ways disagree.
    std::vector<std::string> inventory(const ReportFilter& f) {
        std::vector<std::string> first;
        for (const OpeningSource source : {OpeningSource::EarlierRows, OpeningSource::StoredBalance,
                                           OpeningSource::LaterRowsRange, OpeningSource::SingleScan}) {
            std::vector<std::string> out;
            mdb.db().read([&](sqlite3* conn) {
                for (const InventorySummaryRow& r : query_inventory_summary(conn, f, source)) {
                    out.push_back(r.item_code + " " + std::to_string(r.opening_amount_cents) + " " +
                                  std::to_string(r.in_amount_cents) + " " + std::to_string(r.out_amount_cents) + " " +
                                  std::to_string(r.adjust_amount_cents) + " " + std::to_string(r.closing_amount_cents));
                }
            });
            if (source == OpeningSource::EarlierRows) first = out;
            if (out != first) return {"differ"};
        }
        return first;
    }

    MigratedDb mdb;
    DocumentSeed seed = seed_document_world(mdb.db());
    DocumentEngine engine{mdb.db(), "warn"};
    ReportService reports{mdb.db()};
};

TEST_F(CostOfGoods, TheCostOfGoodsSoldPastZeroIsCountedOnceInThePeriodOfTheReceiptCoveringThem) {
    booked("SAL_OUT", "2025-03-07", 4, 3000);  // 120.00, never received: booked at nothing
    booked("PUR_IN", "2025-04-02", 10, 1130);  // 113.00, 45.20 of it for the 4 sold
    booked("SAL_OUT", "2025-04-03", 2, 3000);  // 60.00 at the average: 22.60

    EXPECT_EQ(profit(period("2025-03-01", "2025-03-31")), std::vector<std::string>{"A001 12000/0/12000"});
    EXPECT_EQ(profit(period("2025-04-01", "2025-04-30")), std::vector<std::string>{"A001 6000/6780/-780"});
    EXPECT_EQ(profit(period("", "")), std::vector<std::string>{"A001 18000/6780/11220"});
    ReportFilter one_customer = period("2025-04-01", "2025-04-30");
    one_customer.customer_id = seed.customer;  // the covering cost is no customer's
    EXPECT_EQ(profit(one_customer), std::vector<std::string>{"A001 6000/2260/3740"});

    const DashboardResult march = reports.dashboard("2025-03-07");
    EXPECT_EQ(march.today_cost_cents, 0);
    const DashboardResult april = reports.dashboard("2025-04-02");
    EXPECT_EQ(april.today_cost_cents, 4520);
    EXPECT_EQ(reports.dashboard("2025-04-30").month_cost_cents, 6780);
    EXPECT_EQ(reports.dashboard("2025-04-30").month_profit_cents, -780);
    EXPECT_EQ(april.stock_value_cents, 4520);

    // 进销存汇总: the receipt brings 113.00 in and sends the 45.20 of the goods it covered out.
    EXPECT_EQ(inventory(period("2025-04-01", "2025-04-30")), std::vector<std::string>{"A001 0 11300 6780 0 4520"});
    EXPECT_EQ(inventory(period("", "")), std::vector<std::string>{"A001 0 11300 6780 0 4520"});
}

// The last goods sent back above their value: the gain lowers the cost of goods of the
// return's period, and the return's reversal takes it back.
TEST_F(CostOfGoods, TheLastGoodsReturnedAboveTheirValueLowerTheCostOfGoodsUntilReversed) {
    booked("PUR_IN", "2025-03-01", 10, 1000);
    booked("SAL_OUT", "2025-03-02", 2, 3000);  // 8 left worth 80.00
    const std::int64_t ret = booked("PUR_RET", "2025-03-03", 8, 1200);  // 96.00 back
    EXPECT_EQ(profit(period("2025-03-01", "2025-03-31")), std::vector<std::string>{"A001 6000/400/5600"});
    EXPECT_EQ(reports.dashboard("2025-03-03").today_cost_cents, -1600);
    engine.reverse(ret, -1);
    EXPECT_EQ(profit(period("2025-03-01", "2025-03-31")), std::vector<std::string>{"A001 6000/2000/4000"});
    EXPECT_EQ(reports.dashboard("2025-03-03").today_cost_cents, 0);
}

}  // namespace
}  // namespace vantri::test
