// The process-wide stop request. SIGINT and SIGTERM set it through handle_stop_signal,
// which also interrupts the backups under way (maintenance/backup_interrupt.h); the main
// thread polls it while serving, and a one-shot backup ends through the interruption.
#pragma once

#include <atomic>

namespace vantri {

extern std::atomic<bool> stop_requested;

// Signal handler: sets stop_requested and interrupts backups; both are lock-free atomics.
void handle_stop_signal(int signo);

}  // namespace vantri
