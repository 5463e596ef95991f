// The report routes: the catalogue, then one route per route of the report catalogue in
// its order, each behind its permission; the cost-recalculation check comes last.
#include "reports/route_registrars.h"

#include "http/route_helpers.h"

#include <set>

namespace vantri {

RouteList report_routes(const ReportSources& sources, const CostRecalcService& recalc) {
    RouteList routes = {{Method::Get, "/api/reports", "",
                         [](const httplib::Request&, httplib::Response& res) { send_json(res, report_catalogue_json()); }}};
    std::set<std::string> routed;
    for (const ReportDef& report : report_catalogue()) {
        if (!routed.insert(report.route).second) continue;
        routes.push_back({Method::Get, "/api/reports/" + report.route, report.permission,
                          [&report, sources](const httplib::Request& req, httplib::Response& res) {
                              report.answer(report, req, res, sources);
                          }});
    }
    for (Route& route : cost_recalc_routes(recalc)) routes.push_back(std::move(route));
    return routes;
}

}  // namespace vantri
