/*
 * Builds the HTTP server and fills it with the routes of all subsystems. build_http_server gives
 * the server facts to the updater, constructs the server over the same services, then calls
 * register_all_routes, which gathers the route lists and adds them one by one. Nothing is bound or
 * started here; the caller receives a server that still has to be bound.
 */
#include "app/route_aggregate.h"

#include "app/services.h"
#include "documents/route_registrars.h"
#include "exchange/route_registrars.h"
#include "http/access_routes.h"
#include "http/maintenance_seam.h"
#include "http/route_registrars.h"
#include "http/system_routes.h"
#include "maintenance/restore/restore_routes.h"
#include "maintenance/route_registrars.h"
#include "masterdata/route_registrars.h"
#include "print/route_registrars.h"
#include "reports/route_registrars.h"

#include <utility>

namespace vantri {

void register_all_routes(HttpServer& http, Services& services, MaintenanceSeam& maintenance) {
    Db& db = *services.db;
    // Braced initialisers are evaluated from top to bottom, so the lists are built in the order in
    // which they are added. A new list belongs above web_client_routes(), whose catch-all would
    // otherwise answer first.
    const RouteList lists[] = {
        system_routes(http, db, maintenance),
        maintenance_routes(http, services.updater, db, maintenance),
        restore_routes(http, maintenance, services.backups_dir()),
        access_routes(http, db, services.users, services.settings),
        masterdata_routes(services.masterdata),
        master_file_routes(db, services.backups_dir()),
        opening_routes(db, services.backups_dir()),
        partner_routes(db),
        document_routes(services.documents, services.masterdata.items, services.cost_recalc),
        stock_routes(services.stock, services.settings),
        user_routes(services.users),
        audit_routes(db),
        finance_routes(services.finance, services.settlements),
        report_routes(ReportSources{services.reports, services.stock, services.settlements, services.settings},
                      services.cost_recalc),
        print_routes(services.print_templates, PrintSources{services.documents, services.masterdata, services.settings,
                                                            services.reports, services.stock, services.settlements}),
        setting_routes(services.settings),
        manual_backup_routes(db, services.backups_dir()),
        web_client_routes(),
    };
    for (const RouteList& routes : lists) http.add_routes(routes);
}

std::unique_ptr<HttpServer> build_http_server(Services& services, MaintenanceSeam& maintenance, ServerInfo info,
                                              std::string launch_token, HttpClocks clocks) {
    // Has to come before the construction below, which moves info away; afterwards the updater
    // would be configured from a moved-from object.
    services.updater.configure(info);
    auto http = std::make_unique<HttpServer>(*services.db, services.settings, maintenance, std::move(info),
                                             std::move(launch_token), std::move(clocks));
    register_all_routes(*http, services, maintenance);
    return http;
}

}  // namespace vantri
