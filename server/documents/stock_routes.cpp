// GET /api/stock/balances and GET /api/stock/ledger: the stock service's answers as JSON.
#include "documents/route_registrars.h"

#include "core/settings.h"
#include "documents/stock_json.h"
#include "documents/stock_service.h"
#include "http/route_helpers.h"

#include <string>

namespace vantri {

namespace {

constexpr int kLedgerRows = 200;

}  // namespace

void register_stock_routes(httplib::Server& server, const StockService& stock, const SettingService& settings) {
    server.Get("/api/stock/balances", guard("stock.read", [&stock](const httplib::Request&, httplib::Response& res) {
                   nlohmann::json rows = nlohmann::json::array();
                   for (const StockBalanceRow& row : stock.balances(0, 0, false)) rows.push_back(stock_balance_to_json(row));
                   send_json(res, rows);
               }));

    server.Get("/api/stock/ledger", guard("stock.read", [&stock, &settings](const httplib::Request& req,
                                                                            httplib::Response& res) {
                   const std::int64_t item_id =
                       req.has_param("item_id") ? std::stoll(req.get_param_value("item_id"), nullptr, 10) : 0;
                   const SystemSettings s = settings.load();
                   nlohmann::json rows = nlohmann::json::array();
                   for (const StockLedgerRow& row : stock.ledger(item_id, kLedgerRows)) {
                       nlohmann::json j = stock_ledger_row_to_json(row);
                       j["cost_basis"] = s.cost_basis;
                       j["cost_basis_changed_at"] = s.cost_basis_changed_at;
                       rows.push_back(std::move(j));
                   }
                   send_json(res, rows);
               }));
}

}  // namespace vantri
