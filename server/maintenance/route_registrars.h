// The route lists of backup, restore and update, added in a fixed order by the route
// aggregate: maintenance_routes (update check, status, download, cancel and install) at
// the system routes' place, followed by the restore wizard's routes (maintenance/restore/restore_routes.h),
// and manual_backup_routes (POST /api/backup, administrators only) last among the API
// routes.
#pragma once

#include "http/route_list.h"

#include <filesystem>

namespace vantri {

class Db;
class HttpServer;
class MaintenanceSeam;
class Updater;

// The update routes (maintenance/update/update_routes.cpp): the open check (any installation describes itself
// in the query; no session needed), this server's status, and the administrator's
// download, cancel and install. Every route but cancel runs a fresh update check. A
// successful install pauses writes (the gate answers 503) and stops the server 800 ms
// after answering; the replacement script then swaps the program and starts it again.
RouteList maintenance_routes(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance);
RouteList manual_backup_routes(Db& db, std::filesystem::path backups_dir);

}  // namespace vantri
