// Registers the routes of every business subsystem, in the fixed order that decides
// which route answers a path: master data (seven generated families, then the rest),
// partners, documents, stock, users, audit log, finance, reports, printing, settings,
// and last the manual backup.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_all_routes(httplib::Server& server, Services& services);

}  // namespace vantri
