// The report routes behind their permissions: the sales, purchase and fund reports open
// to a role holding "finance.read" and to no other, stock.read included; GET /api/reports
// lists the catalogue to every session, and each route of it answers behind its report's
// permission.
#include "print/print_targets.h"
#include "reports/report_catalogue.h"
#include "support/server_fixture.h"

#include <map>
#include <set>

using namespace vantri;
using namespace vantri::test;

namespace {

// Provides a role that holds stock.read alone, so a refusal can be tied to the missing permission
// and not to a missing login.
class TradeReportPermissions : public ServerFixture {
protected:
    // Starts the server with a stock-only role beside the viewer, which reads finance.
    void start_with_stock_only_role() {
        // Both inserts share role id 9, which ties the permission to the role. They run before the
        // server starts, so the role is in place when session_of later asks for it by its code.
        exec(R"sql(
INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at)
VALUES (9, 'stock_only', '仓管', 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO app_role_permission (role_id, permission) VALUES (9, 'stock.read');
)sql");
        start_server("local");
    }
};

// The same routes are requested under both roles. The refusal names the missing permission, so the
// test also shows which permission the route asked for.
TEST_F(TradeReportPermissions, EveryRouteNeedsFinanceRead) {
    start_with_stock_only_role();
    const SessionCookie viewer = session_of("reader", "viewer");
    const SessionCookie keeper = session_of("keeper", "stock_only");
    for (const char* path : {"sales-profit", "sales-summary", "sales-detail", "purchase-detail", "purchase-summary",
                             "fund-ledger", "fund-balances"}) {
        const std::string url = std::string("/api/reports/") + path;
        EXPECT_EQ(client().send_as(viewer, "GET", url).status, 200) << path;
        EXPECT_EQ(client().send_as(keeper, "GET", url).error(), "403 FORBIDDEN 没有权限执行该操作: finance.read") << path;
    }
    // The control for the refusals above: the same session does reach a stock report.
    EXPECT_EQ(client().send_as(keeper, "GET", "/api/reports/stock-ledger").status, 200);
}

TEST_F(TradeReportPermissions, TheCatalogueListsEveryReportOnceAndEachRouteAnswersBehindItsPermission) {
    start_with_stock_only_role();
    const SessionCookie keeper = session_of("keeper", "stock_only");
    // Without a session cookie even the list is refused.
    EXPECT_EQ(client().get("/api/reports").status, 401);

    const HttpReply listed = client().send_as(keeper, "GET", "/api/reports");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const nlohmann::json list = listed.json();
    // Has to stop the test on a mismatch, because the loop reads the reply and the catalogue with
    // the same index and so also fixes their order.
    ASSERT_EQ(list.size(), report_catalogue().size());
    std::set<std::string> keys;
    std::map<std::string, const ReportDef*> first_of_route;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ReportDef& report = report_catalogue()[i];
        const nlohmann::json& entry = list[i];
        // Inserting a key that is already in the set reports false, which is how a duplicate shows
        // up.
        EXPECT_TRUE(keys.insert(entry["key"].get<std::string>()).second) << entry["key"];
        EXPECT_EQ(entry["key"], report.key);
        EXPECT_EQ(entry["route"], "/api/reports/" + report.route);
        EXPECT_EQ(entry["title"], report.title);
        EXPECT_EQ(entry["permission"], report.permission);
        EXPECT_EQ(entry["filters"], report.filters);
        EXPECT_EQ(entry["columns"].size(), report.columns.size());
        // Exactly the printable reports are print targets, under the same permission.
        const PrintTargetDef* target = find_print_target("REPORT", report.key);
        // A report without a print target must be listed as not printable, and one with a target
        // as printable, so the check works in both directions.
        EXPECT_EQ(entry["printable"], target != nullptr) << report.key;
        if (target != nullptr) {
            EXPECT_EQ(print_target_permission(*target), report.permission) << report.key;
        }

        // Several reports may share one route. The first is remembered; a later one must have the
        // same answer and permission, and the loop then moves on without requesting the route
        // again.
        const auto [first, added] = first_of_route.emplace(report.route, &report);
        if (!added) {
            EXPECT_EQ(first->second->answer, report.answer) << report.key;
            EXPECT_EQ(first->second->permission, report.permission) << report.key;
            continue;
        }
        const HttpReply answered = client().send_as(keeper, "GET", entry["route"].get<std::string>());
        // The session holds nothing but stock.read, so a report under another permission has to
        // answer with a refusal that names it.
        if (report.permission == "stock.read") {
            EXPECT_EQ(answered.status, 200) << report.key << " " << answered.body;
        } else {
            EXPECT_EQ(answered.error(), "403 FORBIDDEN 没有权限执行该操作: " + report.permission) << report.key;
        }
    }
}

}  // namespace
