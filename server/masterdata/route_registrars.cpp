// The master-data routes are not built yet: these registrars add nothing, so their paths
// answer as unknown paths do. Each is replaced by the real one when it lands.
#include "masterdata/route_registrars.h"

namespace vantri {

namespace gen {
void register_item_routes(httplib::Server&, Services&) {}
void register_warehouse_routes(httplib::Server&, Services&) {}
void register_supplier_routes(httplib::Server&, Services&) {}
void register_customer_routes(httplib::Server&, Services&) {}
void register_unit_routes(httplib::Server&, Services&) {}
void register_employee_routes(httplib::Server&, Services&) {}
void register_fund_account_routes(httplib::Server&, Services&) {}
}  // namespace gen

}  // namespace vantri
