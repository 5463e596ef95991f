/*
 * Hands the one HTTP server to each subsystem's registrar in turn. The library answers with the
 * first registered pattern that matches, so where two patterns overlap the earlier call here wins.
 * Some registrars get just their own service, the others the whole Services.
 */
#include "http/server/route_aggregate.h"

#include "app/services.h"
#include "documents/route_registrars.h"
#include "exchange/route_registrars.h"
#include "http/route_registrars.h"
#include "maintenance/route_registrars.h"
#include "masterdata/route_registrars.h"
#include "print/route_registrars.h"
#include "reports/route_registrars.h"

namespace vantri {

void register_all_routes(httplib::Server& server, Services& services) {
    register_masterdata_routes(server, services.masterdata);
    register_partner_routes(server, services);
    register_document_routes(server, services.documents);
    register_stock_routes(server, services);
    register_user_routes(server, services.users);
    register_audit_routes(server, services);
    register_finance_routes(server, services);
    register_report_routes(server, services);
    register_print_routes(server, services);
    register_setting_routes(server, services.settings);
    register_manual_backup(server, services);
}

}  // namespace vantri
