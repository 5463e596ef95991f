// The route lists of import, export files, openings, partners and partner merge, added
// in a fixed order by the route aggregate: the master-data files and the opening
// balances right after the master-data routes, partners after them.
#pragma once

#include "http/route_list.h"

#include <filesystem>

namespace vantri {

class Db;

// For items, suppliers and customers in that order (kMasterIoEntities): POST base +
// "/import" under the kind's write permission, GET base + "/export" and GET base +
// "/template" under its read permission. Imports back the database up into `backups_dir`
// before they write.
RouteList master_file_routes(Db& db, std::filesystem::path backups_dir);
// The opening-balance status, templates and imports (backups into `backups_dir`).
RouteList opening_routes(Db& db, std::filesystem::path backups_dir);
// The partner list, duplicate preview, merge, undo and merge log over the database.
RouteList partner_routes(Db& db);

}  // namespace vantri
