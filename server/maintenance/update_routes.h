// The update routes: the open check (any installation describes itself in the query; no
// session needed), this server's status, and the administrator's download, cancel and
// install. Every route but cancel runs a fresh update check. A successful install pauses
// writes (the gate answers 503) and stops the server 800 ms after answering; the
// replacement script then swaps the program and starts it again.
#pragma once

#include <httplib.h>

namespace vantri {

class Db;
class HttpServer;
class MaintenanceSeam;
class Updater;

void register_update_routes(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance);

}  // namespace vantri
