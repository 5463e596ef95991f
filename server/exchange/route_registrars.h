// The route registrars of import, export files, openings, partners and partner merge,
// called in a fixed order by the route aggregate: the master-data files and the opening
// balances right after the master-data routes, partners after them.
#pragma once

#include <httplib.h>

#include <filesystem>

namespace vantri {

class Db;

// For items, suppliers and customers in that order (kMasterIoEntities): POST base +
// "/import" under the kind's write permission, GET base + "/export" and GET base +
// "/template" under its read permission. Imports back the database up into `backups_dir`
// before they write.
void register_master_file_routes(httplib::Server& server, Db& db, std::filesystem::path backups_dir);
// The opening-balance status, templates and imports (backups into `backups_dir`).
void register_opening_routes(httplib::Server& server, Db& db, std::filesystem::path backups_dir);
// The partner list, duplicate preview, merge, undo and merge log over the database.
void register_partner_routes(httplib::Server& server, Db& db);

}  // namespace vantri
