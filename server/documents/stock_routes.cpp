// GET /api/stock/balances and GET /api/stock/ledger: the stock service's answers as JSON.
#include "documents/route_registrars.h"

#include "core/settings.h"
#include "documents/stock_json.h"
#include "documents/stock_service.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

#include <string>

namespace vantri {

namespace {

// Reaches the query as its LIMIT, which applies after the item filter, so a request for one item
// gets up to 200 rows of that item.
constexpr int kLedgerRows = 200;

}  // namespace

RouteList stock_routes(const StockService& stock, const SettingService& settings) {
    // The handlers keep references to the two services, so both must outlive the returned routes.
    return {
        {Method::Get, "/api/stock/balances", "stock.read",
         [&stock](const httplib::Request&, httplib::Response& res) {
             nlohmann::json rows = nlohmann::json::array();
             // Zero ids switch both filters off, and false keeps pairs at quantity 0 in the
             // answer.
             for (const StockBalanceRow& row : stock.balances(0, 0, false)) rows.push_back(stock_balance_to_json(row));
             send_json(res, rows);
         }},
        {Method::Get, "/api/stock/ledger", "stock.read",
         [&stock, &settings](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t item_id = query_int(req, "item_id", 0, int_policy::kStandard);
             // Loaded once, ahead of the loop, so the rows of one answer all carry the same basis;
             // an empty ledger answers [] without it.
             const SystemSettings s = settings.load();
             nlohmann::json rows = nlohmann::json::array();
             for (const StockLedgerRow& row : stock.ledger(item_id, kLedgerRows)) {
                 nlohmann::json j = stock_ledger_row_to_json(row);
                 j["cost_basis"] = s.cost_basis;
                 j["cost_basis_changed_at"] = s.cost_basis_changed_at;
                 rows.push_back(std::move(j));
             }
             send_json(res, rows);
         }},
    };
}

}  // namespace vantri
