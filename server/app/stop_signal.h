// The process-wide stop request. SIGINT and SIGTERM set it through handle_stop_signal,
// which also interrupts the backups under way (maintenance/backup_interrupt.h); the main
// thread polls it while serving, and a one-shot backup ends through the interruption.
// A restore at start-up runs with the handler installed: the stop cancels it while the
// database is untouched and lets it finish once the database is being replaced; the start
// then ends before serving.
#pragma once

#include <atomic>

namespace vantri {

extern std::atomic<bool> stop_requested;

// Signal handler: sets stop_requested and interrupts backups; both are lock-free atomics.
void handle_stop_signal(int signo);

}  // namespace vantri
