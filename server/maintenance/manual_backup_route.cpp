// POST /api/backup: a manual backup on an administrator's request.
#include "core/app_error.h"
#include "core/db/db.h"
#include "core/request_context.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "http/route_helpers.h"
#include "maintenance/backup_runs.h"
#include "maintenance/route_registrars.h"

#include <exception>

namespace vantri {

// The handler keeps a reference to `db`, which must outlive the returned routes, and its own copy
// of `backups_dir`.
RouteList manual_backup_routes(Db& db, std::filesystem::path backups_dir) {
    return {
        {Method::Post, "/api/backup", "setting.write",
         [&db, backups_dir](const httplib::Request& req, httplib::Response& res) {
             // Asked in addition to the route's "setting.write": a caller with any role but
             // "admin" is refused before a backup starts.
             if (request_context().role != "admin") {
                 return send_error(res, "FORBIDDEN", "仅管理员可执行备份");
             }
             try {
                 const BackupResult backup = run_manual_backup(db, db.path().parent_path(), backups_dir);
                 // `at` is read when the answer is built, after the backup has returned, and
                 // `file` is the bare name without its directory.
                 send_json(res, nlohmann::json{{"at", now_text()},
                                               {"bytes", backup.bytes},
                                               {"file", path_to_utf8(backup.path.filename())},
                                               {"ok", true}});
             } catch (const AppError& e) {
                 send_app_error(res, e, req.path);
             } catch (const std::exception& e) {
                 // Other standard exceptions share the one code BACKUP_FAILED; an AppError was
                 // handed on whole above.
                 send_error(res, "BACKUP_FAILED", e.what(), req.path);
             }
         }},
    };
}

}  // namespace vantri
