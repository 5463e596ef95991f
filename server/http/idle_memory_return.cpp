/*
 * A single thread sleeps until nothing is in progress and served_ has moved past returned_at_,
 * then waits out the quiet time. begin and end only change counters under the mutex; end and the
 * destructor wake the thread.
 */
#include "http/idle_memory_return.h"

#include "platform/memory_reuse.h"

namespace vantri {

IdleMemoryReturn::IdleMemoryReturn(std::chrono::milliseconds quiet) : quiet_(quiet), thread_([this] { run(); }) {}

IdleMemoryReturn::~IdleMemoryReturn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void IdleMemoryReturn::begin() {
    std::lock_guard lock(mutex_);
    ++in_progress_;
}

void IdleMemoryReturn::end() {
    {
        std::lock_guard lock(mutex_);
        --in_progress_;
        ++served_;
    }
    changed_.notify_all();
}

void IdleMemoryReturn::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (in_progress_ == 0 && served_ != returned_at_); });
        if (stopping_) return;
        const std::uint64_t seen = served_;
        // True means a request or a stop broke the quiet time; false means it passed in full.
        const bool disturbed =
            changed_.wait_for(lock, quiet_, [&] { return stopping_ || in_progress_ != 0 || served_ != seen; });
        if (disturbed) continue;
        // Takes the count from before the unlocked call, so a request that ends during that call
        // starts another round.
        returned_at_ = seen;
        lock.unlock();
        platform::return_freed_memory();
        lock.lock();
    }
}

}  // namespace vantri
