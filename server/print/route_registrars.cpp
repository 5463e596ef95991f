// The routes of printing are not built yet: these registrars add nothing, so their paths
// answer as unknown paths do. Each is replaced by the real one when it lands.
#include "print/route_registrars.h"

namespace vantri {

void register_print_routes(httplib::Server&) {}

}  // namespace vantri
