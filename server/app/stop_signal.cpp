#include "app/stop_signal.h"

#include "maintenance/backup_interrupt.h"

namespace vantri {

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is written from a signal handler");

std::atomic<bool> stop_requested{false};

void request_stop() noexcept {
    stop_requested.exchange(true);
    interrupt_backups();
}

void handle_stop_signal(int) { request_stop(); }

}  // namespace vantri
