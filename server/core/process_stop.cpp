/*
 * Holds the stop flag as a lock-free atomic, since a lock taken in a signal handler could deadlock
 * with interrupted code.
 */
#include "core/process_stop.h"

#include <atomic>

namespace vantri {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the stop is noted from a signal handler");

std::atomic<bool> stopping{false};

}  // namespace

void note_process_stopping() noexcept { stopping.store(true); }

bool process_stopping() noexcept { return stopping.load(); }

void clear_process_stopping() noexcept { stopping.store(false); }

}  // namespace vantri
