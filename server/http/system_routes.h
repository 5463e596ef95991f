// The route lists of the HTTP side's own routes. system_routes: GET /api/health
// (open; its backup facts come from the maintenance seam), GET /api/diagnostics (a
// session) and POST /api/system/shutdown (a loopback peer with an admin session or the
// shutdown token; stops the server 100 ms after answering) and GET /api/requests/{id} (a
// session: what became of a write the caller sent with that request id, see
// request_journal.h). web_client_routes:
// "/favicon.ico", "/" and the catch-all path that serves the embedded web client; it
// comes after every API route, since its pattern also matches API paths. The server, the
// Db and the seam outlive the routes.
#pragma once

#include "http/route_list.h"

namespace vantri {

class Db;
class HttpServer;
class MaintenanceSeam;

RouteList system_routes(HttpServer& http, Db& db, const MaintenanceSeam& maintenance);
RouteList web_client_routes();

}  // namespace vantri
