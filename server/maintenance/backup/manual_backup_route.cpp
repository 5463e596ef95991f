// POST /api/backup: a manual backup on an administrator's request.
#include "core/app_error.h"
#include "core/db/db.h"
#include "core/request_context.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "http/route_helpers.h"
#include "maintenance/backup/backup_runs.h"
#include "maintenance/route_registrars.h"

#include <exception>
#include <string>

namespace vantri {

// The handler holds db by reference, so the Db must outlive the returned routes; the directory is
// copied into it. The backup runs inside the request, and the answer is sent once it has ended.
RouteList manual_backup_routes(Db& db, std::filesystem::path backups_dir) {
    return {
        {Method::Post, "/api/backup", "setting.write",
         [&db, backups_dir](const httplib::Request& req, httplib::Response& res) {
             // Checked on top of the route's "setting.write": another role holding that permission
             // is still refused.
             if (request_context().role != "admin") {
                 return send_error(res, "FORBIDDEN", "仅管理员可执行备份");
             }
             try {
                 // The data directory is taken to be the folder of the open database file.
                 const ManualBackupResult backup = run_manual_backup(db, db.path().parent_path(), backups_dir);
                 nlohmann::json answer{{"at", now_text()},
                                       {"bytes", backup.bytes},
                                       {"file", path_to_utf8(backup.path.filename())},
                                       {"ok", true}};
                 // The backup is made and verified; only a note of it may be missing: the
                 // status for the health answer, or the audit row.
                 if (!backup.status_error.empty()) answer["status_recorded"] = false;
                 // Like "status_recorded", this key appears only as false; its absence means the
                 // note was written.
                 if (!backup.audit_error.empty()) answer["audit_recorded"] = false;
                 std::string warning;
                 for (const std::string& line : backup_record_warnings(backup.status_error, backup.audit_error)) {
                     // The separator goes only between lines: "a" and "b" give "a；b", a single
                     // line stays as it is.
                     warning += (warning.empty() ? "" : "；") + line;
                 }
                 if (!warning.empty()) answer["warning"] = warning;
                 send_json(res, answer);
             } catch (const AppError& e) {
                 // An AppError is passed on as it is; other standard exceptions share the code
                 // BACKUP_FAILED and carry their own text.
                 send_app_error(res, e, req.path);
             } catch (const std::exception& e) {
                 send_error(res, "BACKUP_FAILED", e.what(), req.path);
             }
         }},
    };
}

}  // namespace vantri
