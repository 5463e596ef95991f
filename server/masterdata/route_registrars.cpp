// The hand-written master-data routes (item list, barcodes, categories, import, export,
// openings) are not built yet: this registrar adds nothing, so their paths, GET
// /api/items among them, answer as unknown paths do.
#include "masterdata/route_registrars.h"

namespace vantri {

void register_masterdata_routes(httplib::Server&, Services&) {}

}  // namespace vantri
