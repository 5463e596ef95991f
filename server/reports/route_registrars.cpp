// The routes of the audit log and the reports are not built yet, except the cost
// recalculation check: the rest answer as unknown paths do. Each is replaced by the real
// one when it lands.
#include "reports/route_registrars.h"

namespace vantri {

void register_audit_routes(httplib::Server&) {}

void register_report_routes(httplib::Server& server, const CostRecalcService& recalc) {
    register_cost_recalc_route(server, recalc);
}

}  // namespace vantri
