// The route registrars of printing, called in a fixed order by the route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

void register_print_routes(httplib::Server& server);

}  // namespace vantri
