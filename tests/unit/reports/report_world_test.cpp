// The report fixture holds the history its header promises, as the stock and finance
// routes show it: the reports' expected figures all start from these.
#include "report_world.h"

#include "support/server_fixture.h"

using namespace vantri;
using namespace vantri::test;

namespace {

// The server starts before the world is planted, because the history is posted through its routes.
// Each test gets a new world.
class ReportWorldTest : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
        w = plant_report_world(*this, admin);
    }
    ReportWorld w;
};

TEST_F(ReportWorldTest, StockAndEntriesAreWhatTheApprovalsAndTheReceiptWrote) {
    const nlohmann::json balances = as_admin("GET", "/api/stock/balances").json();
    ASSERT_EQ(balances.size(), 1u);
    // 10 + 10 - 5 + 1 pieces are left, worth 10000 + 12000 - 5500 + 1100 = 17600 cents, which is
    // 16 at the average of 11.00.
    EXPECT_EQ(balances[0]["qty"], "16");
    EXPECT_EQ(balances[0]["amount_cents"], 17600);
    EXPECT_EQ(balances[0]["item_code"], "A-10");

    // Direction is -1 for purchases and 1 for sales. The return keeps the direction of a sale and
    // has a negative amount instead, and only the sale shows the 5000 settled by the receipt.
    EXPECT_EQ(sql_rows(db(), "SELECT doc_id || '|' || direction || '|' || partner_key || '|' || biz_date || '|' || "
                             "amount_cents || '|' || settled_cents FROM ar_ap_entry ORDER BY id"),
              (std::vector<std::string>{
                  std::to_string(w.purchase_1) + "|-1|" + w.supplier_key + "|2025-03-01|10000|0",
                  std::to_string(w.purchase_2) + "|-1|" + w.supplier_key + "|2025-03-02|12000|0",
                  std::to_string(w.sale) + "|1|" + w.customer_key + "|2025-03-05|10000|5000",
                  std::to_string(w.sales_return) + "|1|" + w.customer_key + "|2025-03-10|-2000|0",
              }));
    // The numbers taken from the keys must be ids in partner: the supplier's is 2 there, though
    // its own table has it as 1.
    EXPECT_EQ(mdb.query_text("SELECT name FROM partner WHERE id = " + std::to_string(w.customer_partner_id)), "客户甲");
    EXPECT_EQ(mdb.query_text("SELECT name FROM partner WHERE id = " + std::to_string(w.supplier_partner_id)), "供应商甲");
    EXPECT_EQ(mdb.query_text("SELECT settled_on || '|' || amount_cents || '|' || account_id FROM settlement WHERE id = " +
                             std::to_string(w.receipt_id)),
              "2025-03-10|5000|1");
}

}  // namespace
