// The aging and dashboard routes over the report history: buckets at a cut-off date,
// both directions with their own totals rows in the downloads, the dashboard's day and
// month figures and its debtors, and which roles may open which report.
#include "download_cells.h"
#include "report_world.h"

#include "core/text/time_text.h"
#include "support/server_fixture.h"

#include <string>

using namespace vantri;
using namespace vantri::test;

namespace {

// Checks the finance reports against one small trading history and recomputes their figures at
// chosen dates. Setup adds a role that may read stock only, starts the server, logs in as
// administrator and then has `plant_report_world` build the history with that session, so this
// order must be kept. The partner keys and ids it returns in `w` go into the expected replies.
// Most requests pass an explicit date, which keeps the figures independent of the clock; those
// without one are compared with today's date.
class AgingAndDashboard : public ServerFixture {
protected:
    void SetUp() override {
        exec("INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at) VALUES "
             "(9, 'stockonly', '仅库存', 0, '2025-01-01', '2025-01-01'); "
             "INSERT INTO app_role_permission (role_id, permission) VALUES (9, 'stock.read');");
        start_server("local");
        admin = admin_session();
        w = plant_report_world(*this, admin);
    }
    nlohmann::json json(const std::string& path) {
        const HttpReply reply = as_admin("GET", path);
        // The path goes into the message because many calls share this helper. It returns a value,
        // so EXPECT is used where ASSERT would not compile.
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.json();
    }
    ReportWorld w;
};

TEST_F(AgingAndDashboard, AgingSplitsWhatWasOutstandingAtTheCutOffByDaysOverdue) {
    const HttpReply reply = as_admin("GET", "/api/reports/ar-ap-aging?as_of=2025-04-05&direction=1");
    EXPECT_EQ(reply.header("X-Vantri-Data-Scope"), "ar_ap_since_v7");
    // The return stays a negative amount in its own bucket and is not taken off the sale's: -2000
    // in 1-30 days and 5000 in 31-60 add up to the total of 3000.
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"([{"partner_key":")" + w.customer_key +
                                                  R"(","partner_name":"客户甲","direction":1,"total_cents":3000,)"
                                                  R"("not_due_cents":0,"d1_30_cents":-2000,"d31_60_cents":5000,)"
                                                  R"("d61_90_cents":0,"d90_plus_cents":0}])"));
    const nlohmann::json payable = json("/api/reports/ar-ap-aging?as_of=2025-04-05&direction=AP");
    ASSERT_EQ(payable.size(), 1u);
    EXPECT_EQ(payable[0]["partner_name"], "供应商甲");
    EXPECT_EQ(payable[0]["direction"], -1);
    EXPECT_EQ(payable[0]["d31_60_cents"], 22000);
    EXPECT_EQ(json("/api/reports/ar-ap-aging?as_of=2025-04-05&direction=-1"), payable);

    // Before the receipt the sale counts in full; before the sale nothing is owed.
    EXPECT_EQ(json("/api/reports/ar-ap-aging?as_of=2025-03-09&direction=1")[0]["total_cents"], 10000);
    EXPECT_EQ(json("/api/reports/ar-ap-aging?as_of=2025-03-04&direction=1"), nlohmann::json::array());
    // An as_of that is present but empty lists nothing, whereas a missing one means today.
    EXPECT_EQ(json("/api/reports/ar-ap-aging?as_of="), nlohmann::json::array());
    // "0" and "" are receivables; no direction lists both, the larger total first.
    EXPECT_EQ(json("/api/reports/ar-ap-aging?as_of=2025-04-05&direction=0").size(), 1u);
    EXPECT_EQ(json("/api/reports/ar-ap-aging?as_of=2025-04-05&direction=").size(), 1u);
    const nlohmann::json both = json("/api/reports/ar-ap-aging?as_of=2025-04-05");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]["direction"], -1);
    EXPECT_EQ(both[1]["direction"], 1);
    // Without as_of the cut-off is today, when everything dated in 2025 is long overdue.
    EXPECT_EQ(json("/api/reports/ar-ap-aging").size(), today_text() >= "2025-04-05" ? 2u : 0u);
}

TEST_F(AgingAndDashboard, AgingDownloadsTotalEachDirectionOnItsOwn) {
    struct Case {
        std::string query;
        std::string description;
        std::vector<CellRows::value_type> totals;
    } const cases[] = {
        {"as_of=2025-04-05",
         "方向 应收及应付；截止日 2025-04-05；仅统计 v7 迁移后审核的单据；按截止日时点还原：业务日期晚于截止日不计入，核销按核销日期还原",
         {{"合计", "应收", "30.00", "0.00", "-20.00", "50.00", "0.00", "0.00"},
          {"合计", "应付", "220.00", "0.00", "0.00", "220.00", "0.00", "0.00"}}},
        {"as_of=2025-04-05&direction=1",
         "方向 应收；截止日 2025-04-05；仅统计 v7 迁移后审核的单据；按截止日时点还原：业务日期晚于截止日不计入，核销按核销日期还原",
         {{"客户甲", "应收", "30.00", "0.00", "-20.00", "50.00", "0.00", "0.00"},
          {"合计", "", "30.00", "0.00", "-20.00", "50.00", "0.00", "0.00"}}},
        {"as_of=2025-01-01&direction=AP",
         "方向 应付；截止日 2025-01-01；仅统计 v7 迁移后审核的单据；按截止日时点还原：业务日期晚于截止日不计入，核销按核销日期还原",
         {{"往来单位", "方向", "合计（元）", "未到期（元）", "1-30 天（元）", "31-60 天（元）", "61-90 天（元）", "90 天以上（元）"},
          {"合计", "", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}}},
    };
    for (const Case& c : cases) {
        const HttpReply csv = as_admin("GET", "/api/reports/ar-ap-aging?format=csv&" + c.query);
        const HttpReply xlsx = as_admin("GET", "/api/reports/ar-ap-aging?format=xlsx&" + c.query);
        EXPECT_EQ(csv.header("X-Vantri-Data-Scope"), "ar_ap_since_v7");
        EXPECT_NE(csv.header("Content-Disposition").find("ar-ap-aging-"), std::string::npos);
        const CellRows cells = csv_cells(csv.body);
        // Both formats are brought into the same cell form, so the checks on the CSV cells below
        // hold for the workbook too.
        EXPECT_EQ(xlsx_cells(xlsx.body), cells) << c.query;
        EXPECT_EQ(cells[1][1], c.description);
        const CellRows tail(cells.end() - static_cast<std::ptrdiff_t>(c.totals.size()), cells.end());
        EXPECT_EQ(tail, CellRows(c.totals.begin(), c.totals.end())) << c.query;
    }
    // Checks the raw bytes as well: the file ends with CRLF after the second total and nothing
    // follows.
    const std::string csv = as_admin("GET", "/api/reports/ar-ap-aging?format=csv&as_of=2025-04-05").body;
    EXPECT_TRUE(csv.ends_with("\r\n合计,应收,30.00,0.00,-20.00,50.00,0.00,0.00\r\n合计,应付,220.00,0.00,0.00,220.00,0.00,0.00\r\n"))
        << csv;
}

TEST_F(AgingAndDashboard, TheDashboardShowsTheDayTheMonthTheStockAndWhoOwes) {
    // Another customer's open sale and return cancel out: nothing owed, not listed.
    exec(R"sql(
INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, created_at)
VALUES (900, 'X-1', 'SAL_OUT', 1, 0, '客户乙', 'T:客户乙', '2025-03-07', '', 700, 0, 'OPEN', '2025-03-07'),
       (901, 'X-2', 'SAL_RET', 1, 0, '客户乙', 'T:客户乙', '2025-03-08', '', -700, 0, 'OPEN', '2025-03-08');
)sql");
    const nlohmann::json d = json("/api/reports/dashboard?today=2025-03-10");
    EXPECT_EQ(d["as_of"], "2025-03-10");
    EXPECT_EQ(d["month_start"], "2025-03-01");
    // Net is 10000 - 2000 = 8000, and profit is net less cost, 8000 - 4400 = 3600.
    EXPECT_EQ(d["month"], nlohmann::json::parse(R"({"sales_cents":10000,"return_cents":2000,"net_cents":8000,)"
                                                R"("cost_cents":4400,"profit_cents":3600})"));
    // The only movement on the day is the return, so sales are zero and the rest is negative:
    // -2000 less a cost of -1100 leaves -900. The returned goods take their cost back out.
    EXPECT_EQ(d["today"], nlohmann::json::parse(R"({"sales_cents":0,"return_cents":2000,"net_cents":-2000,)"
                                                R"("cost_cents":-1100,"profit_cents":-900})"));
    // Goods bought for 22000, less the month's net cost of 4400, leave 17600 in stock.
    EXPECT_EQ(d["stock_value_cents"], 17600);
    EXPECT_EQ(d["top_debtors"], nlohmann::json::parse(R"([{"partner_id":)" + std::to_string(w.customer_partner_id) +
                                                      R"(,"name":"客户甲","outstanding_cents":3000}])"));

    // Old keys fold into their partner; a free-text debtor has id 0; one without any
    // name is 未指定客户; a reversed (voided) sale counts nowhere.
    exec(R"sql(
INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, created_at)
VALUES (902, 'X-3', 'SAL_OUT', 1, 1, '旧名', 'C:1', '2025-03-07', '', 500, 0, 'OPEN', '2025-03-07'),
       (903, 'X-4', 'SAL_OUT', 1, 0, '', 'T:', '2025-03-07', '', 90, 0, 'OPEN', '2025-03-07'),
       (904, 'X-5', 'SAL_OUT', 1, 0, '散户', 'T:散户', '2025-03-07', '', 80, 0, 'OPEN', '2025-03-07'),
       (905, 'X-6', 'SAL_OUT', 1, 1, '客户甲', 'P:1', '2025-03-07', '', 9000, 0, 'VOIDED', '2025-03-07'),
       (906, 'X-7', 'PUR_IN', -1, 2, '供应商甲', 'P:2', '2025-03-07', '', 9000, 0, 'OPEN', '2025-03-07');
)sql");
    // The 500 under the old key joins the 3000 of partner 1 and appears under the current name,
    // not 旧名. The voided 9000 and the payable 9000 are left out, and the list runs from the
    // largest debt to the smallest.
    EXPECT_EQ(json("/api/reports/dashboard?today=2025-03-10")["top_debtors"],
              nlohmann::json::parse(R"([{"partner_id":1,"name":"客户甲","outstanding_cents":3500},)"
                                    R"({"partner_id":0,"name":"未指定客户","outstanding_cents":90},)"
                                    R"({"partner_id":0,"name":"散户","outstanding_cents":80}])"));

    // As with as_of, an empty date is not replaced by today: the month start is empty and the sums
    // are zero.
    const nlohmann::json empty_day = json("/api/reports/dashboard?today=");
    EXPECT_EQ(empty_day["month_start"], "");
    EXPECT_EQ(empty_day["month"]["sales_cents"], 0);
    const nlohmann::json today = json("/api/reports/dashboard");
    EXPECT_EQ(today["as_of"], today_text());
    // The first eight characters are the year and month with their hyphens, so "2025-03-10"
    // becomes "2025-03-01".
    EXPECT_EQ(today["month_start"], today_text().substr(0, 8) + "01");
}

TEST_F(AgingAndDashboard, AStockOnlyRoleOpensTheStockReportsAndNotTheFinanceOnes) {
    // Signs in as a user whose role holds `stock.read` and nothing else.
    const SessionCookie stock_only = session_of("keeper", "stockonly");
    for (const char* path : {"/api/reports/stock-balance", "/api/reports/inventory-summary", "/api/reports/goods-flow",
                             "/api/reports/other-flow-summary"}) {
        EXPECT_EQ(client().send_as(stock_only, "GET", path).status, 200) << path;
    }
    for (const char* path : {"/api/reports/dashboard", "/api/reports/statement?partner_key=P:1", "/api/reports/ar-ap-aging"}) {
        // The refusal names the permission that is lacking, so the test also proves that these
        // three reports ask for `finance.read`.
        EXPECT_EQ(client().send_as(stock_only, "GET", path).error(), "403 FORBIDDEN 没有权限执行该操作: finance.read") << path;
    }
}

}  // namespace
