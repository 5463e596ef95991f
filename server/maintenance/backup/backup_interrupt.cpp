/*
 * One process-wide flag carries the stop to the backups: setting it only stores a value, and
 * running work notices it either at an explicit check, which throws, or inside SQLite's callback,
 * which aborts the statement.
 */
#include "maintenance/backup/backup_interrupt.h"

#include "core/app_error.h"

#include <sqlite3.h>

#include <atomic>
#include <string>

namespace vantri {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

std::atomic<bool> interrupted{false};

}  // namespace

void interrupt_backups() noexcept { interrupted.store(true); }

bool backups_interrupted() noexcept { return interrupted.load(); }

void resume_backups() noexcept { interrupted.store(false); }

void raise_backup_interrupted() { throw AppError(std::string(kBackupInterruptedCode), "备份已中断：程序正在停止"); }

bool is_backup_interruption(const std::exception& e) {
    // Matched by code, not message text; an exception of another type casts to null and counts as
    // an ordinary failure.
    const auto* error = dynamic_cast<const AppError*>(&e);
    return error != nullptr && error->code == kBackupInterruptedCode;
}

void check_backups_interrupted() {
    if (backups_interrupted()) raise_backup_interrupted();
}

void stop_with_backups(sqlite3* conn) {
    // A nonzero return aborts the running statement. The lambda captures nothing, so it converts
    // to the C callback SQLite expects, and the global flag makes a context pointer unnecessary.
    sqlite3_progress_handler(
        conn, kInterruptCheckSteps, [](void*) { return backups_interrupted() ? 1 : 0; }, nullptr);
}

}  // namespace vantri
