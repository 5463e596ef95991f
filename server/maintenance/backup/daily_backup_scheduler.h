// DailyBackupScheduler: the server's background daily backup. Its worker attempts the
// daily backup as soon as it starts and then every 1,800 s; a made backup is logged
// ("每日备份完成，清理旧备份 <n> 份"), a failure logged at ERROR and tried again next
// time; an attempt skipped for a held lock is logged by the run itself (backup_runs.h), one
// that finds today's backup made logs nothing. The destructor wakes a waiting worker at once and
// joins the thread; a backup in progress ends first, at once when backups have been
// interrupted (backup_interrupt.h), as the server's stop does before it. Owned by the start-up code,
// which destroys it after the HTTP server has stopped; the Db and the Env (whose clock
// times the waits) outlive it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vantri {

class Db;
class Env;

class DailyBackupScheduler {
public:
    static constexpr std::chrono::seconds kInterval{1800};

    DailyBackupScheduler(Db* db, std::filesystem::path data_dir, std::filesystem::path backup_dir, Env& env);
    ~DailyBackupScheduler();
    DailyBackupScheduler(const DailyBackupScheduler&) = delete;
    DailyBackupScheduler& operator=(const DailyBackupScheduler&) = delete;

    // Starts the worker on run(); once.
    void start();

    // The worker's body; returns once the destructor has begun.
    void run();

private:
    Db* db_;
    Env& env_;
    std::filesystem::path data_dir_;
    std::filesystem::path backup_dir_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = true;  // guarded by mutex_
};

}  // namespace vantri
