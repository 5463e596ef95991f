// The HTTP face of receivables, payables and settlements: GET /api/ar-ap, GET and POST
// /api/settlements, POST /api/settlements/{id}/reverse and /apply (what a settlement holds
// unallocated set against later entries). Handlers translate between HTTP
// and the two services and validate nothing themselves. Both lists carry
// X-Vantri-Data-Scope: ar_ap_since_v7, since entries and settlements exist only for what
// was approved after the schema gained them.
#include "documents/route_registrars.h"

#include "core/app_error.h"
#include "core/request_context.h"
#include "documents/finance_json.h"
#include "documents/finance_service.h"
#include "documents/repeat_rules.h"
#include "documents/settlement_service.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

#include <string>
#include <utility>

namespace vantri {

namespace {

void send_scoped_list(httplib::Response& res, std::string rows) {
    send_json_text(res, std::move(rows));
    res.set_header("X-Vantri-Data-Scope", "ar_ap_since_v7");
}

// The side a settlement list asks for by "settles": absent any (0), exactly "1"
// receivables, exactly "-1" payables; any other value is refused.
int settles_side(const httplib::Request& req) {
    if (!req.has_param("settles")) return 0;
    const std::string side = query_param(req, "settles");
    if (side == "1") return 1;
    if (side == "-1") return -1;
    throw AppError("INVALID_INPUT", "参数 settles 只能为 1（应收）或 -1（应付）");
}

}  // namespace

RouteList finance_routes(const FinanceService& finance, SettlementService& settlements) {
    return {
        {Method::Get, "/api/ar-ap", "finance.read",
         [&finance](const httplib::Request& req, httplib::Response& res) {
             send_scoped_list(res, ar_ap_rows_json(finance.entries(query_direction(req, direction_policy::kEntries),
                                                                   query_param(req, "partner_key"), query_param(req, "status"))));
         }},
        {Method::Get, "/api/settlements", "finance.read",
         [&settlements](const httplib::Request& req, httplib::Response& res) {
             nlohmann::json rows = nlohmann::json::array();
             const int side = settles_side(req);
             for (const SettlementRow& row : settlements.list(query_direction(req, direction_policy::kSettlements),
                                                              query_param(req, "partner_key"), side)) {
                 nlohmann::json listed = settlement_row_to_json(row);
                 listed["unallocated_cents"] = row.unallocated_cents;
                 rows.push_back(std::move(listed));
             }
             send_scoped_list(res, json_text(rows));
         }},
        {Method::Post, "/api/settlements", "finance.write",
         [&settlements](const httplib::Request& req, httplib::Response& res) {
             const SettlementCreateInput in = settlement_input_from_json(parse_json_body(req));
             adopt_request_id(in.request_id);
             send_json(res, settlement_created_to_json(settlements.create(in)));
         },
         settlement_repeat_rule()},
        {Method::Post, R"(/api/settlements/(\d+)/reverse)", "finance.write",
         [&settlements](const httplib::Request& req, httplib::Response& res) {
             send_json(res, settlement_row_to_json(settlements.reverse(path_id(req))));
         }},
        {Method::Post, R"(/api/settlements/(\d+)/apply)", "finance.write",
         [&settlements](const httplib::Request& req, httplib::Response& res) {
             const SettlementRow row =
                 settlements.apply_unallocated(path_id(req), settlement_input_from_json(parse_json_body(req)).allocations);
             nlohmann::json answer = settlement_row_to_json(row);
             answer["unallocated_cents"] = row.unallocated_cents;
             send_json(res, answer);
         }},
    };
}

}  // namespace vantri
