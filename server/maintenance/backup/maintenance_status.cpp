#include "maintenance/backup/maintenance_status.h"

#include "core/text/time_text.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/backup/retention.h"
#include "maintenance/database_writable.h"

#include <chrono>
#include <utility>

namespace vantri {

namespace {

using json = nlohmann::json;

constexpr std::chrono::nanoseconds kProbeEvery = std::chrono::seconds(1);

json read_backup_facts(const std::filesystem::path& dir) {
    const BackupStatus status = backup_summary(dir);
    json backup = json::object();
    backup["last_success"] = status.last_success_at.empty()
                                 ? json(nullptr)
                                 : json{{"at", status.last_success_at},
                                        {"file", status.last_success_file},
                                        {"bytes", status.last_success_bytes}};
    // A daily backup skipped for a held lock is the last failure until a backup is recorded
    // after it (backup_status.h): a lock held for ever shows, a moment's skip does not stay.
    const bool skipped = !status.last_skip_at.empty() && status.last_skip_at > status.last_success_at &&
                         status.last_skip_at > status.last_failure_at;
    backup["last_failure"] = skipped ? json{{"at", status.last_skip_at}, {"reason", status.last_skip_reason}}
                             : status.last_failure_at.empty()
                                 ? json(nullptr)
                                 : json{{"at", status.last_failure_at}, {"reason", status.last_failure_reason}};
    backup["schema_version"] = status.schema_version;
    backup["count"] = status.file_count;
    backup["daily_keep"] = kDailyBackupsKept;
    backup["monthly_keep"] = kMonthlyBackupsKept;
    backup["due"] = daily_backup_due(dir);
    return backup;
}

}  // namespace

MaintenanceStatus::MaintenanceStatus(Db& db, std::filesystem::path backup_dir, bool custom_dir)
    : db_(db), backup_dir_(std::move(backup_dir)), custom_dir_(custom_dir), watch_(backup_dir_) {}

bool MaintenanceStatus::claim(MaintenanceStep step) {
    MaintenanceStep free = MaintenanceStep::none;
    return holder_.compare_exchange_strong(free, step);
}

void MaintenanceStatus::release() {
    paused_.store(false);
    holder_.store(MaintenanceStep::none);
}

MaintenanceStep MaintenanceStatus::holder() const { return holder_.load(); }

bool MaintenanceStatus::writes_paused() const { return paused_.load(); }

void MaintenanceStatus::pause_writes() { paused_.store(true); }

json MaintenanceStatus::backup_facts() const {
    std::lock_guard lock(facts_mutex_);
    // The watch is asked before the directory is read: a change made while it is read
    // is seen at the next answer.
    const bool changed = watch_.changed();
    std::string today = today_text();
    if (changed || today != facts_day_) {
        facts_day_.clear();  // a read that raises is tried again at the next answer
        facts_ = read_backup_facts(backup_dir_);
        facts_day_ = std::move(today);
    }
    return facts_;
}

json MaintenanceStatus::backup_health() const {
    json backup = backup_facts();
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    std::int64_t last = probed_at_.load();
    if ((last == 0 || now - last >= kProbeEvery.count()) && probed_at_.compare_exchange_strong(last, now)) {
        if (const auto writable = database_writable_now(db_)) last_writable_.store(*writable);
    }
    backup["backup_dir_is_custom"] = custom_dir_;
    backup["database_writable"] = last_writable_.load();
    return backup;
}

}  // namespace vantri
