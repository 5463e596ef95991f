// The route registrars of import, export files, openings, partners and partner merge,
// called in a fixed order by the route aggregate: the master-data files and the opening
// balances right after the master-data routes, partners after them.
#pragma once

#include <httplib.h>

namespace vantri {

class Db;

void register_master_file_routes(httplib::Server& server);
void register_opening_routes(httplib::Server& server);
// The partner list, duplicate preview, merge, undo and merge log over the database.
void register_partner_routes(httplib::Server& server, Db& db);

}  // namespace vantri
