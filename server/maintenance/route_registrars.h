// The route registrars of backup, restore and update, called in a fixed order by the
// route aggregate: register_maintenance_routes (update check, status, download and
// install; the restore wizard's backups, precheck, apply and result) at the system
// routes' place, register_manual_backup (POST /api/backup) last among the API routes.
#pragma once

#include <httplib.h>

namespace vantri {

void register_maintenance_routes(httplib::Server& server);
void register_manual_backup(httplib::Server& server);

}  // namespace vantri
