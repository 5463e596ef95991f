// The routes of the opening balances are not built yet: this registrar adds nothing, so
// their paths answer as unknown paths do. It is replaced by the real one
// when it lands.
#include "exchange/route_registrars.h"

namespace vantri {

void register_opening_routes(httplib::Server&) {}

}  // namespace vantri
