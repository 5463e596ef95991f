// The sales, purchase and fund report routes open to a role holding "finance.read" and
// to no other, stock.read included.
#include "support/server_fixture.h"

using namespace vantri;
using namespace vantri::test;

namespace {

class TradeReportPermissions : public ServerFixture {};

TEST_F(TradeReportPermissions, EveryRouteNeedsFinanceRead) {
    // A stock-only role beside the viewer, which reads finance.
    exec(R"sql(
INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at)
VALUES (9, 'stock_only', '仓管', 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO app_role_permission (role_id, permission) VALUES (9, 'stock.read');
)sql");
    start_server("local");
    const SessionCookie viewer = session_of("reader", "viewer");
    const SessionCookie keeper = session_of("keeper", "stock_only");
    for (const char* path : {"sales-profit", "sales-summary", "sales-detail", "purchase-detail", "purchase-summary",
                             "fund-ledger", "fund-balances"}) {
        const std::string url = std::string("/api/reports/") + path;
        EXPECT_EQ(client().send_as(viewer, "GET", url).status, 200) << path;
        EXPECT_EQ(client().send_as(keeper, "GET", url).error(), "403 FORBIDDEN 没有权限执行该操作: finance.read") << path;
    }
    EXPECT_EQ(client().send_as(keeper, "GET", "/api/reports/stock-ledger").status, 200);
}

}  // namespace
