// The hand-written master-data routes (item list, barcodes, categories, import, export,
// openings) are not built yet: this registrar adds nothing, so their paths answer as
// unknown paths do, except that POST, PUT and DELETE of the generated item routes exist.
#include "masterdata/route_registrars.h"

namespace vantri {

void register_masterdata_routes(httplib::Server&, Services&) {}

}  // namespace vantri
