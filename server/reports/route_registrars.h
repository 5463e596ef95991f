// The route registrars of the audit log and the reports, called in a fixed order by the
// route aggregate. Each takes the services its routes use.
#pragma once

#include <httplib.h>

namespace vantri {

class CostRecalcService;
class Db;
class ReportService;
class SettingService;
class SettlementService;
class StockService;

// GET /api/audit-logs, GET /api/audit-logs/export.
void register_audit_routes(httplib::Server& server, const Db& db);
// The report routes in the order of the report table, GET /api/reports/stock-balance to
// fund-balances, and GET /api/stock/cost-recalc ("stock.read") last.
void register_report_routes(httplib::Server& server, const ReportService& reports, const SettingService& settings,
                            const SettlementService& settlements, const StockService& stock,
                            const CostRecalcService& recalc);

// GET /api/stock/cost-recalc: the cost recalculation as JSON.
void register_cost_recalc_route(httplib::Server& server, const CostRecalcService& recalc);

}  // namespace vantri
