// The routes of master-data files and openings are not built yet: these registrars add
// nothing, so their paths answer as unknown paths do. Each is replaced by the real one
// when it lands.
#include "exchange/route_registrars.h"

namespace vantri {

void register_master_file_routes(httplib::Server&) {}
void register_opening_routes(httplib::Server&) {}

}  // namespace vantri
