// The master-data route registrars, called in a fixed order by the route aggregate: the
// seven generated families, then the hand-written master-data routes.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

namespace gen {
void register_item_routes(httplib::Server& server, Services& services);
void register_warehouse_routes(httplib::Server& server, Services& services);
void register_supplier_routes(httplib::Server& server, Services& services);
void register_customer_routes(httplib::Server& server, Services& services);
void register_unit_routes(httplib::Server& server, Services& services);
void register_employee_routes(httplib::Server& server, Services& services);
void register_fund_account_routes(httplib::Server& server, Services& services);
}  // namespace gen

void register_masterdata_routes(httplib::Server& server, Services& services);

}  // namespace vantri
