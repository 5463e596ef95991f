/*
 * Answers the HTTP side on two maintenance matters, whether writes are paused and how the backups
 * stand. The pause is one atomic flag that starts false and that the code here only sets, so once
 * raised it stays for the life of the object. The health answer does not depend on that flag: it
 * is put together from the backups directory and the Db on each call.
 */
#include "maintenance/maintenance_status.h"

#include "maintenance/backup_facts.h"

#include <utility>

namespace vantri {

namespace {

using json = nlohmann::json;

constexpr int kDailyKeep = 30;
constexpr int kMonthlyKeep = 1;

}  // namespace

MaintenanceStatus::MaintenanceStatus(Db& db, std::filesystem::path backup_dir, bool custom_dir)
    : db_(db), backup_dir_(std::move(backup_dir)), custom_dir_(custom_dir) {}

bool MaintenanceStatus::writes_paused() const { return writes_paused_.load(); }

void MaintenanceStatus::pause_writes() { writes_paused_ = true; }

json MaintenanceStatus::backup_health() const {
    const BackupStatus status = backup_summary(backup_dir_);
    json backup = json::object();
    backup["backup_dir_is_custom"] = custom_dir_;
    // An empty time stands for "none yet" and becomes JSON null, here and for last_failure, so a
    // reader must accept null or an object.
    backup["last_success"] = status.last_success_at.empty()
                                 ? json(nullptr)
                                 : json{{"at", status.last_success_at},
                                        {"file", status.last_success_file},
                                        {"bytes", status.last_success_bytes}};
    backup["last_failure"] = status.last_failure_at.empty()
                                 ? json(nullptr)
                                 : json{{"at", status.last_failure_at}, {"reason", status.last_failure_reason}};
    backup["schema_version"] = status.schema_version;
    backup["count"] = status.file_count;
    backup["daily_keep"] = kDailyKeep;
    backup["monthly_keep"] = kMonthlyKeep;
    backup["due"] = daily_backup_due(backup_dir_);
    backup["database_writable"] = database_writable(db_);
    return backup;
}

}  // namespace vantri
