// The one place every subsystem's route list is added to the server, in the fixed order
// that decides which route answers a path: the system routes with update and restore, the
// sign-in routes, master data (seven generated families, then the rest), master-data files
// and openings, partners, documents, stock, users, audit log, finance, reports, printing,
// settings, manual backup, and last the embedded web client's files, whose catch-all
// pattern would otherwise shadow API paths.
#pragma once

#include "http/clocks.h"
#include "http/http_server.h"

#include <memory>
#include <string>

namespace vantri {

class MaintenanceSeam;
struct Services;

void register_all_routes(HttpServer& http, Services& services, MaintenanceSeam& maintenance);

// An HttpServer over the services with every route registered, not yet bound. The
// services and the seam outlive it.
std::unique_ptr<HttpServer> build_http_server(Services& services, MaintenanceSeam& maintenance, ServerInfo info,
                                              std::string launch_token, HttpClocks clocks = {});

}  // namespace vantri
