// The route lists of users and application settings, added in a fixed order by the route
// aggregate.
#pragma once

#include "http/route_list.h"

namespace vantri {

class SettingService;
class UserService;

RouteList user_routes(UserService& users);
RouteList setting_routes(SettingService& settings);

}  // namespace vantri
