// The restore wizard's routes: GET /api/restore/backups (list), POST
// /api/restore/precheck (inspect one file) and GET /api/restore/result with
// "setting.read"; POST /api/restore/apply (stage the restore, pause writes, stop the
// server 300 ms later; administrators only) and POST /api/restore/result/clear
// (administrators only) with "setting.write". File names from the client are plain names
// inside the backups directory. An apply stages a request with an id of its own and
// clears the earlier restore's result; GET /api/restore/result shows a result only when it
// answers the request staged, if one is: while a request waits, "result" is null and
// "pending" names it ({"file", "requested_at", "client_request_id"}, or {} when it cannot be
// read); a result names the confirmation it answers by its "client_request_id" too, so a
// page whose confirmation got no answer finds out what a restart did with it. A
// confirmation whose "request_id" the restore ledger holds (restore_ledger.h) was carried
// out, whatever was restored or cleared since: an apply sent with it again is answered 200
// "state": "done" with which backup and when, and stages nothing; GET /api/restore/result
// with ?request_id= answers that restore as "confirmation" (null when none). A precheck
// of a file whose check is under way (the apply's included) takes that check's result.
// The server, the seam and the directories outlive the routes.
#pragma once

#include "http/route_list.h"

#include <filesystem>

namespace vantri {

class HttpServer;
class MaintenanceSeam;

RouteList restore_routes(HttpServer& http, MaintenanceSeam& maintenance, std::filesystem::path backups_dir);

}  // namespace vantri
