// The route registrars of the audit log and the reports, called in a fixed order by the
// route aggregate. Each takes the services its routes use.
#pragma once

#include <httplib.h>

namespace vantri {

class CostRecalcService;

void register_audit_routes(httplib::Server& server);
// The report routes; GET /api/stock/cost-recalc ("stock.read") is the last of them.
void register_report_routes(httplib::Server& server, const CostRecalcService& recalc);

// GET /api/stock/cost-recalc: the cost recalculation as JSON.
void register_cost_recalc_route(httplib::Server& server, const CostRecalcService& recalc);

}  // namespace vantri
