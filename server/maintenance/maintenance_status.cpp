#include "maintenance/maintenance_status.h"

#include "maintenance/backup_status.h"
#include "maintenance/database_writable.h"
#include "maintenance/retention.h"

#include <utility>

namespace vantri {

namespace {

using json = nlohmann::json;

}  // namespace

MaintenanceStatus::MaintenanceStatus(Db& db, std::filesystem::path backup_dir, bool custom_dir)
    : db_(db), backup_dir_(std::move(backup_dir)), custom_dir_(custom_dir) {}

bool MaintenanceStatus::writes_paused() const { return paused_.load(); }

void MaintenanceStatus::pause_writes() { paused_.store(true); }

json MaintenanceStatus::backup_health() const {
    const BackupStatus status = backup_summary(backup_dir_);
    if (const auto writable = database_writable_now(db_)) last_writable_.store(*writable);
    json backup = json::object();
    backup["backup_dir_is_custom"] = custom_dir_;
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
    backup["daily_keep"] = kDailyBackupsKept;
    backup["monthly_keep"] = kMonthlyBackupsKept;
    backup["due"] = daily_backup_due(backup_dir_);
    backup["database_writable"] = last_writable_.load();
    return backup;
}

}  // namespace vantri
