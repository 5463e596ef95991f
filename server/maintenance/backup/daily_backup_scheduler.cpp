/*
 * Runs the daily backup on one worker thread that alternates between an attempt and a timed wait.
 * mutex_ guards the stop flag and is released during an attempt, so the destructor can set the
 * flag while a backup is still running.
 */
#include "maintenance/backup/daily_backup_scheduler.h"

#include "core/logger.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_runs.h"
#include "maintenance/env.h"

#include <exception>

namespace vantri {

DailyBackupScheduler::DailyBackupScheduler(Db* db, std::filesystem::path data_dir, std::filesystem::path backup_dir,
                                           Env& env)
    : db_(db), env_(env), data_dir_(std::move(data_dir)), backup_dir_(std::move(backup_dir)) {}

DailyBackupScheduler::~DailyBackupScheduler() {
    {
        // Changed under the mutex so that the worker cannot test the flag, miss the notification
        // and then sleep a full interval.
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void DailyBackupScheduler::start() { worker_ = std::thread([this] { run(); }); }

void DailyBackupScheduler::run() {
    std::unique_lock lock(mutex_);
    while (running_) {
        lock.unlock();
        try {
            const DailyBackupResult result = run_daily_backup(*db_, data_dir_, backup_dir_);
            if (result.performed) {
                log_message(LogLevel::INFO, "每日备份完成，清理旧备份 " + std::to_string(result.removed) + " 份");
            }
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the process.
            if (!is_backup_interruption(e)) log_error(std::string("每日备份失败：") + e.what());
        }
        lock.lock();
        env_.wait_until(lock, wake_, env_.steady_now() + kInterval, [this] { return !running_; });
    }
}

}  // namespace vantri
