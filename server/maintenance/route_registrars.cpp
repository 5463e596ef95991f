// The routes of backups are not built yet: these registrars add nothing, so their paths
// answer as unknown paths do. Each is replaced by the real one when it lands.
#include "maintenance/route_registrars.h"

namespace vantri {

void register_manual_backup(httplib::Server&, Services&) {}

}  // namespace vantri
