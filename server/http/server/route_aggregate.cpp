#include "http/server/route_aggregate.h"

#include "documents/route_registrars.h"
#include "exchange/route_registrars.h"
#include "http/route_registrars.h"
#include "maintenance/route_registrars.h"
#include "masterdata/route_registrars.h"
#include "print/route_registrars.h"
#include "reports/route_registrars.h"

namespace vantri {

void register_all_routes(httplib::Server& server, Services& services) {
    gen::register_item_routes(server, services);
    gen::register_warehouse_routes(server, services);
    gen::register_supplier_routes(server, services);
    gen::register_customer_routes(server, services);
    gen::register_unit_routes(server, services);
    gen::register_employee_routes(server, services);
    gen::register_fund_account_routes(server, services);
    register_masterdata_routes(server, services);
    register_partner_routes(server, services);
    register_document_routes(server, services);
    register_stock_routes(server, services);
    register_user_routes(server, services);
    register_audit_routes(server, services);
    register_finance_routes(server, services);
    register_report_routes(server, services);
    register_print_routes(server, services);
    register_setting_routes(server, services);
    register_manual_backup(server, services);
}

}  // namespace vantri
