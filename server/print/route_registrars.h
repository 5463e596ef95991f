// The route registrars of printing, called in a fixed order by the route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_print_routes(httplib::Server& server, Services& services);

}  // namespace vantri
