// The route registrars of users and application settings, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_user_routes(httplib::Server& server, Services& services);
void register_setting_routes(httplib::Server& server, Services& services);

}  // namespace vantri
