// The route lists of the audit log and the reports, added in a fixed order by the route
// aggregate. Each takes the services its routes use.
#pragma once

#include "http/route_list.h"
#include "reports/report_catalogue.h"

namespace vantri {

class CostRecalcService;
class Db;

// GET /api/audit-logs, GET /api/audit-logs/export.
RouteList audit_routes(const Db& db);
// GET /api/reports (the report catalogue as JSON, to every session), then GET
// /api/reports/<route> for each route of the report catalogue in its order (the first
// report of a route answers there), and GET /api/stock/cost-recalc ("stock.read") last.
RouteList report_routes(const ReportSources& sources, const CostRecalcService& recalc);

// GET /api/stock/cost-recalc: the cost recalculation as JSON.
RouteList cost_recalc_routes(const CostRecalcService& recalc);

}  // namespace vantri
