// The master-data route registrars, called in a fixed order by the route aggregate: the
// seven generated families (items, warehouses, suppliers, customers, units, employees,
// fund accounts), then the hand-written master-data routes.
#pragma once

#include <httplib.h>

#include "masterdata/gen/customer_routes.h"
#include "masterdata/gen/employee_routes.h"
#include "masterdata/gen/fund_account_routes.h"
#include "masterdata/gen/item_routes.h"
#include "masterdata/gen/supplier_routes.h"
#include "masterdata/gen/unit_routes.h"
#include "masterdata/gen/warehouse_routes.h"

namespace vantri {

struct Services;

void register_masterdata_routes(httplib::Server& server, Services& services);

}  // namespace vantri
