// The routes of finance are not built yet: that registrar adds nothing, so its paths
// answer as unknown paths do.
#include "documents/route_registrars.h"

namespace vantri {

void register_finance_routes(httplib::Server&) {}

}  // namespace vantri
