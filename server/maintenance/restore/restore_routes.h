// The restore wizard's routes: GET /api/restore/backups (list), POST
// /api/restore/precheck (inspect one file) and GET /api/restore/result with
// "setting.read"; POST /api/restore/apply (stage the restore, pause writes, stop the
// server 300 ms later; administrators only) and POST /api/restore/result/clear
// (administrators only) with "setting.write". File names from the client are plain names
// inside the backups directory. An apply stages a request with an id of its own and
// clears the earlier restore's result; GET /api/restore/result shows a result only when it
// answers the request staged, if one is: while a request waits, "result" is null and
// "pending" names it ({"file", "requested_at"}, or {} when it cannot be read). The server,
// the seam and the directories outlive the routes.
#pragma once

#include "http/route_list.h"

#include <filesystem>

namespace vantri {

class HttpServer;
class MaintenanceSeam;

RouteList restore_routes(HttpServer& http, MaintenanceSeam& maintenance, std::filesystem::path backups_dir);

}  // namespace vantri
