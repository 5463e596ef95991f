// The route registrars of users and application settings, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

class SettingService;
class UserService;

void register_user_routes(httplib::Server& server, UserService& users);
void register_setting_routes(httplib::Server& server, SettingService& settings);

}  // namespace vantri
