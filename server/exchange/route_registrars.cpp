// The routes of partners and partner merge are not built yet: these registrars add
// nothing, so their paths answer as unknown paths do. Each is replaced by the real one
// when it lands.
#include "exchange/route_registrars.h"

namespace vantri {

void register_partner_routes(httplib::Server&, Services&) {}

}  // namespace vantri
