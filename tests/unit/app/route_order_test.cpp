// The route table in the order the aggregate builds it: every route of the server, by
// method, in registration order, which decides the route that answers a path.
#include "app/route_aggregate.h"
#include "support/in_process_server.h"
#include "support/route_samples.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// One expected route. The pattern is regular expression text and serves twice: its place in the
// list is the place the server must give it, and sample_path makes from it a path that the
// server's own pattern has to match.
struct ListedRoute {
    const char* method;
    const char* pattern;
};

// In registration order: system, update and restore, sign-in, master data (generated
// families, then item list, barcodes and categories), master-data files (import, export
// and template of items, suppliers and customers), opening balances, partners, documents, stock, users,
// audit log, finance, reports, printing, settings, backup, web client.
const ListedRoute kRoutes[] = {
    {"GET", "/api/health"},
    {"GET", "/api/diagnostics"},
    {"POST", "/api/system/shutdown"},
    {"GET", R"(/api/requests/([^/]+))"},
    {"POST", R"(/api/requests/([^/]+)/abandon)"},
    {"GET", "/api/update/check"},
    {"GET", "/api/update/status"},
    {"POST", "/api/update/download"},
    {"POST", "/api/update/download/cancel"},
    {"POST", "/api/update/install"},
    {"GET", "/api/restore/backups"},
    {"POST", "/api/restore/precheck"},
    {"POST", "/api/restore/apply"},
    {"GET", "/api/restore/result"},
    {"POST", "/api/restore/result/clear"},
    {"GET", "/api/me"},
    {"POST", "/api/session"},
    {"POST", "/api/local/password"},
    {"POST", "/api/local/password/skip"},
    {"POST", "/api/local/remember"},
    {"GET", "/api/local/remember/setting"},
    {"PUT", "/api/local/remember/setting"},
    {"POST", "/api/local/remember/clear"},
    {"POST", "/api/login"},
    {"POST", "/api/password/change"},
    {"POST", "/api/session/logout"},
    {"POST", "/api/items"},
    {"PUT", R"(/api/items/(\d+))"},
    {"DELETE", R"(/api/items/(\d+))"},
    {"GET", "/api/warehouses"},
    {"POST", "/api/warehouses"},
    {"PUT", R"(/api/warehouses/(\d+))"},
    {"DELETE", R"(/api/warehouses/(\d+))"},
    {"GET", "/api/suppliers"},
    {"POST", "/api/suppliers"},
    {"PUT", R"(/api/suppliers/(\d+))"},
    {"DELETE", R"(/api/suppliers/(\d+))"},
    {"GET", "/api/customers"},
    {"POST", "/api/customers"},
    {"PUT", R"(/api/customers/(\d+))"},
    {"DELETE", R"(/api/customers/(\d+))"},
    {"GET", "/api/units"},
    {"POST", "/api/units"},
    {"PUT", R"(/api/units/(\d+))"},
    {"DELETE", R"(/api/units/(\d+))"},
    {"GET", "/api/employees"},
    {"POST", "/api/employees"},
    {"PUT", R"(/api/employees/(\d+))"},
    {"DELETE", R"(/api/employees/(\d+))"},
    {"GET", "/api/fund-accounts"},
    {"POST", "/api/fund-accounts"},
    {"PUT", R"(/api/fund-accounts/(\d+))"},
    {"DELETE", R"(/api/fund-accounts/(\d+))"},
    {"GET", "/api/items"},
    {"PUT", R"(/api/items/(\d+)/barcodes)"},
    {"GET", "/api/item-categories"},
    {"POST", "/api/item-categories"},
    {"PUT", R"(/api/item-categories/(\d+))"},
    {"DELETE", R"(/api/item-categories/(\d+))"},
    {"POST", "/api/items/import"},
    {"GET", "/api/items/export"},
    {"GET", "/api/items/template"},
    {"POST", "/api/suppliers/import"},
    {"GET", "/api/suppliers/export"},
    {"GET", "/api/suppliers/template"},
    {"POST", "/api/customers/import"},
    {"GET", "/api/customers/export"},
    {"GET", "/api/customers/template"},
    {"GET", "/api/openings/status"},
    {"GET", "/api/openings/(stock|receivable|payable|fund)/template"},
    {"POST", "/api/openings/(stock|receivable|payable|fund)/import"},
    {"GET", "/api/partners"},
    {"GET", "/api/partners/merge-preview"},
    {"POST", "/api/partners/merge"},
    {"POST", "/api/partners/undo"},
    {"GET", "/api/partners/merge-log"},
    {"GET", "/api/documents"},
    {"GET", R"(/api/documents/(\d+))"},
    {"GET", R"(/api/documents/(\d+)/export)"},
    {"POST", "/api/documents"},
    {"PUT", R"(/api/documents/(\d+))"},
    {"DELETE", R"(/api/documents/(\d+))"},
    {"POST", R"(/api/documents/(\d+)/approve)"},
    {"POST", R"(/api/documents/(\d+)/reverse)"},
    {"POST", R"(/api/documents/(\d+)/convert)"},
    {"POST", "/api/cost-adjustments/drafts"},
    {"POST", R"(/api/documents/(\d+)/close)"},
    {"GET", "/api/stock/balances"},
    {"GET", "/api/stock/ledger"},
    {"GET", "/api/users"},
    {"POST", "/api/users"},
    {"PUT", R"(/api/users/(\d+))"},
    {"DELETE", R"(/api/users/(\d+))"},
    {"GET", "/api/audit-logs"},
    {"GET", "/api/audit-logs/export"},
    {"GET", "/api/ar-ap"},
    {"GET", "/api/settlements"},
    {"POST", "/api/settlements"},
    {"POST", R"(/api/settlements/(\d+)/reverse)"},
    {"POST", R"(/api/settlements/(\d+)/apply)"},
    {"GET", "/api/reports"},
    {"GET", "/api/reports/stock-balance"},
    {"GET", "/api/reports/stock-ledger"},
    {"GET", "/api/reports/goods-flow"},
    {"GET", "/api/reports/inventory-summary"},
    {"GET", "/api/reports/sales-profit"},
    {"GET", "/api/reports/sales-summary"},
    {"GET", "/api/reports/purchase-detail"},
    {"GET", "/api/reports/purchase-summary"},
    {"GET", "/api/reports/other-flow-summary"},
    {"GET", "/api/reports/ar-ap-aging"},
    {"GET", "/api/reports/statement"},
    {"GET", "/api/reports/fund-ledger"},
    {"GET", "/api/reports/sales-detail"},
    {"GET", "/api/reports/fund-balances"},
    {"GET", "/api/reports/dashboard"},
    {"GET", "/api/stock/cost-recalc"},
    {"GET", "/api/print/targets"},
    {"GET", "/api/print-templates"},
    {"GET", R"(/api/print-templates/(\d+))"},
    {"POST", "/api/print-templates"},
    {"PUT", R"(/api/print-templates/(\d+))"},
    {"DELETE", R"(/api/print-templates/(\d+))"},
    {"POST", R"(/api/print-templates/(\d+)/default)"},
    {"GET", "/api/print/render"},
    {"GET", "/api/settings"},
    {"PUT", "/api/settings"},
    {"POST", "/api/backup"},
    {"GET", "/favicon.ico"},
    {"GET", "/"},
    {"GET", R"(/([A-Za-z0-9_.\-/]+))"},
};

}  // namespace

// The routes are compared per method, since a GET never competes with a POST; a place is therefore
// counted within its method, and /api/system/shutdown, third in the list, is place 0 of POST.
// Patterns are compared by the paths they take, not by their text. If health and diagnostics
// changed places, the path of health would fail to match at place 0, and the path of diagnostics
// would be taken by place 0 before its own turn at place 1.
TEST(RouteOrder, EveryRouteIsRegisteredOnceInTheFixedOrderAndAnswersItsOwnPaths) {
    // Declared before the server, so it is destroyed after it: the server is built on its services
    // and maintenance.
    InProcessServer parts;
    // Built for its route table only; the test reads routes() and sends no request.
    const auto http = build_http_server(parts.services, parts.maintenance, ServerInfo{}, "");
    std::map<std::string, std::vector<std::regex>> table;
    // Each pattern is compiled once here, because the loops below match it against many paths. A
    // pattern that is not a valid regular expression throws at this point and fails the test.
    for (const Route& route : http->routes()) table[method_name(route.method)].emplace_back(route.pattern);

    std::map<std::string, std::vector<std::string>> expected;
    // The list is split in the same way, and push_back keeps its order within each method. A new
    // route therefore has to be listed at the place among its method's routes where the server
    // registers it.
    for (const ListedRoute& route : kRoutes) expected[route.method].push_back(route.pattern);
    // A method used by only one side changes the number of groups, unless another one makes up for
    // it; the size check in the loop finds that case.
    ASSERT_EQ(table.size(), expected.size());
    for (const auto& [method, patterns] : table) {
        // For a method that the list does not have, operator[] adds an empty vector; the table has
        // at least one route for it, so the next check fails.
        const std::vector<std::string>& want = expected[method];
        // Has to stop the test and not just report, because i indexes both vectors below. A route
        // that is missing, added or registered twice is caught here by the count.
        ASSERT_EQ(patterns.size(), want.size()) << method;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // The path comes from the listed pattern, not from the server's, so a server pattern
            // that no longer takes the expected paths shows up as a mismatch.
            const std::string path = sample_path(want[i]);
            // The route in place i takes the path, and no route before it does: routing
            // reaches the listed route for its own paths.
            EXPECT_TRUE(std::regex_match(path, patterns[i])) << method << " #" << i << " " << want[i];
            // Tries each pattern in front of place i. This is what keeps the last GET pattern at
            // the end: it also matches /favicon.ico and every /api path made of its characters, so
            // registered earlier it would answer for the routes after it. Shorter patterns such as
            // /api/items/(\d+) do not clash with /api/items/(\d+)/barcodes, because regex_match
            // needs the whole path to match.
            for (std::size_t earlier = 0; earlier < i; ++earlier) {
                EXPECT_FALSE(std::regex_match(path, patterns[earlier]))
                    << method << " " << path << " is taken by #" << earlier << " before " << want[i];
            }
        }
    }
}
