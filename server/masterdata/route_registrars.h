// The master-data route registrar, called by the route aggregate: the seven generated
// families (items, warehouses, suppliers, customers, units, employees, fund accounts), then
// the hand-written master-data routes (item list and barcodes, item categories).
#pragma once

#include <httplib.h>

namespace vantri {

struct MasterdataServices;

void register_masterdata_routes(httplib::Server& server, MasterdataServices& services);

}  // namespace vantri
