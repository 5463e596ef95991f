// The route registrars of partners and partner merge, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_partner_routes(httplib::Server& server, Services& services);

}  // namespace vantri
