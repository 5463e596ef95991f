// The master-data route list, added by the route aggregate: the seven generated
// families (items, warehouses, suppliers, customers, units, employees, fund accounts), then
// the hand-written master-data routes (item list and barcodes, item categories).
#pragma once

#include "http/route_list.h"

namespace vantri {

struct MasterdataServices;

RouteList masterdata_routes(MasterdataServices& services);

}  // namespace vantri
