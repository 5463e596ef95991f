// The routes of users and application settings are not built yet: these registrars add
// nothing, so their paths answer as unknown paths do. Each is replaced by the real one
// when it lands.
#include "http/route_registrars.h"

namespace vantri {

void register_user_routes(httplib::Server&, Services&) {}
void register_setting_routes(httplib::Server&, Services&) {}

}  // namespace vantri
