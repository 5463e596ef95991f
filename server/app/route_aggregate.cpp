#include "app/route_aggregate.h"

#include "app/services.h"
#include "documents/route_registrars.h"
#include "exchange/route_registrars.h"
#include "http/access_routes.h"
#include "http/maintenance_seam.h"
#include "http/route_registrars.h"
#include "http/system_routes.h"
#include "maintenance/restore_routes.h"
#include "maintenance/route_registrars.h"
#include "masterdata/route_registrars.h"
#include "print/route_registrars.h"
#include "reports/route_registrars.h"

#include <utility>

namespace vantri {

void register_all_routes(HttpServer& http, Services& services, MaintenanceSeam& maintenance) {
    httplib::Server& server = http.router();
    register_system_routes(http, *services.db, maintenance);
    register_maintenance_routes(http, services.updater, *services.db, maintenance);
    register_restore_routes(http, maintenance, services.backups_dir());
    register_access_routes(http, *services.db, services.users, services.settings);
    register_masterdata_routes(server, services.masterdata);
    register_master_file_routes(server, *services.db, services.backups_dir());
    register_opening_routes(server, *services.db, services.backups_dir());
    register_partner_routes(server, *services.db);
    register_document_routes(server, services.documents, services.masterdata.items, services.cost_recalc);
    register_stock_routes(server, services.stock, services.settings);
    register_user_routes(server, services.users);
    register_audit_routes(server, *services.db);
    register_finance_routes(server, services.finance, services.settlements);
    register_report_routes(server, services.reports, services.settings, services.settlements, services.stock,
                           services.cost_recalc);
    register_print_routes(server, services.print_templates,
                          PrintSources{services.documents, services.masterdata, services.settings, services.reports,
                                       services.stock, services.settlements});
    register_setting_routes(server, services.settings);
    register_manual_backup(server, *services.db, services.backups_dir());
    register_web_client_routes(server);
}

std::unique_ptr<HttpServer> build_http_server(Services& services, MaintenanceSeam& maintenance, ServerInfo info,
                                              std::string launch_token, HttpClocks clocks) {
    services.updater.configure(info);
    auto http = std::make_unique<HttpServer>(*services.db, services.settings, maintenance, std::move(info),
                                             std::move(launch_token), std::move(clocks));
    register_all_routes(*http, services, maintenance);
    return http;
}

}  // namespace vantri
