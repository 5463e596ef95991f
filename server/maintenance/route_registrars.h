// The route registrars of backups, called in a fixed order by the route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_manual_backup(httplib::Server& server, Services& services);

}  // namespace vantri
