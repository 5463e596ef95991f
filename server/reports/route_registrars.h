// The route lists of the audit log and the reports, added in a fixed order by the route
// aggregate. Each takes the services its routes use.
#pragma once

#include "http/route_list.h"

namespace vantri {

class CostRecalcService;
class Db;
class ReportService;
class SettingService;
class SettlementService;
class StockService;

// GET /api/audit-logs, GET /api/audit-logs/export.
RouteList audit_routes(const Db& db);
// The report routes in the order of the report table, GET /api/reports/stock-balance to
// fund-balances, and GET /api/stock/cost-recalc ("stock.read") last.
RouteList report_routes(const ReportService& reports, const SettingService& settings,
                        const SettlementService& settlements, const StockService& stock,
                        const CostRecalcService& recalc);

// GET /api/stock/cost-recalc: the cost recalculation as JSON.
RouteList cost_recalc_routes(const CostRecalcService& recalc);

}  // namespace vantri
