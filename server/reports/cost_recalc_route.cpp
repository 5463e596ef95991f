// GET /api/stock/cost-recalc: the stored balances checked against a replay of the stock
// ledger. "item_id" and "warehouse_id" narrow it (absent: 0, every item or warehouse);
// each is read like strtoll from the start of its first value, so "7x" is 7, and text
// with no number escapes as the standard library's error. "format" is not read: the
// answer is always JSON.
#include "reports/route_registrars.h"

#include "core/money.h"
#include "documents/cost_recalc.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

#include <string>

namespace vantri {

namespace {

nlohmann::json difference_to_json(const CostRecalcDifference& d) {
    return nlohmann::json{{"item_id", d.item_id},
                          {"item_code", d.item_code},
                          {"item_name", d.item_name},
                          {"warehouse_id", d.warehouse_id},
                          {"warehouse_name", d.warehouse_name},
                          {"book_qty", format_qty(d.book_qty)},
                          {"book_amount_cents", d.book_amount_cents},
                          {"replay_qty", format_qty(d.replay_qty)},
                          {"replay_amount_cents", d.replay_amount_cents},
                          {"qty_diff", format_qty(d.qty_diff)},
                          {"amount_diff_cents", d.amount_diff_cents},
                          {"earlier_adjustments", d.earlier_adjustments},
                          {"note", d.note}};
}

}  // namespace

RouteList cost_recalc_routes(const CostRecalcService& recalc) {
    return {
        {Method::Get, "/api/stock/cost-recalc", "stock.read",
         [&recalc](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t item_id = query_int(req, "item_id", 0, int_policy::kStandard);
             const std::int64_t warehouse_id = query_int(req, "warehouse_id", 0, int_policy::kStandard);
             const CostRecalcResult result = recalc.recalculate(item_id, warehouse_id);
             nlohmann::json differences = nlohmann::json::array();
             for (const CostRecalcDifference& d : result.differences) differences.push_back(difference_to_json(d));
             send_json(res, {{"ledger_rows", result.ledger_rows},
                             {"item_count", result.item_count},
                             {"difference_count", result.difference_count},
                             {"qty_difference_count", result.qty_difference_count},
                             {"differences", std::move(differences)}});
         }},
    };
}

}  // namespace vantri
