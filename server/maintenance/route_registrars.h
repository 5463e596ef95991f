// The route registrars of backup, restore and update, called in a fixed order by the
// route aggregate: register_maintenance_routes (update check, status, download, cancel
// and install; the restore wizard's backups, precheck, apply and result) at the system
// routes' place, register_manual_backup (POST /api/backup) last among the API routes.
#pragma once

#include <httplib.h>

namespace vantri {

class Db;
class HttpServer;
class MaintenanceSeam;
class Updater;

void register_maintenance_routes(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance);
void register_manual_backup(httplib::Server& server);

}  // namespace vantri
