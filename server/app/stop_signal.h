// The process-wide stop request. SIGINT and SIGTERM set it through handle_stop_signal;
// the main thread polls it while serving.
#pragma once

#include <atomic>

namespace vantri {

extern std::atomic<bool> stop_requested;

// Signal handler: sets stop_requested and does nothing else.
void handle_stop_signal(int signo);

}  // namespace vantri
