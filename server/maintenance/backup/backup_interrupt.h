// The stop of the process reaching the backups it runs. Once interrupt_backups() is
// called (by the stop signal's handler, the console's control handler, a route that has
// committed to stopping the server, or the thread that stops the server), a backup under
// way ends at its next step: the copy and its checks
// stop, the file it was writing is removed and nothing is recorded as a success; a backup
// asked for afterwards ends before it writes anything. Both end with
// AppError "BACKUP_INTERRUPTED" "备份已中断：程序正在停止". The flag is one lock-free atomic,
// so setting it is safe in signal context; it stays set until the process ends.
#pragma once

#include <exception>
#include <string_view>

struct sqlite3;

namespace vantri {

inline constexpr std::string_view kBackupInterruptedCode = "BACKUP_INTERRUPTED";

// Whether the exception is the interruption.
bool is_backup_interruption(const std::exception& e);

void interrupt_backups() noexcept;
bool backups_interrupted() noexcept;

// Clears the flag: for tests, which interrupt backups of their own and go on.
void resume_backups() noexcept;

[[noreturn]] void raise_backup_interrupted();

// Raises the interruption when backups are interrupted.
void check_backups_interrupted();

// Makes every statement of `conn` stop with SQLITE_INTERRUPT once backups are interrupted
// (SQLite's progress handler; it replaces any other on the connection).
void stop_with_backups(sqlite3* conn);

// How many of SQLite's virtual-machine steps pass between two looks at the flag.
inline constexpr int kInterruptCheckSteps = 1000;

}  // namespace vantri
