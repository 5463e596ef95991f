/*
 * Draws ids from one process-wide atomic that holds the last id: generate_id moves it forward by
 * next_id_after, and continue_ids_after raises it to a stored id but never lowers it.
 */
#include "core/id.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vantri {

namespace {

constexpr std::int64_t kEpoch2020Ms = 1'577'836'800'000;  // 2020-01-01 00:00:00 UTC

std::atomic<std::int64_t> g_last_id{0};

}  // namespace

std::int64_t next_id_after(std::int64_t previous, std::int64_t unix_ms) {
    std::int64_t time_part = unix_ms > kEpoch2020Ms ? unix_ms - kEpoch2020Ms : 0;
    // At 5 ms past the epoch the time part gives 5 << 12 = 20480; if the previous id is already
    // 20480, the next is 20481. A clock that stepped back loses to previous + 1 in the same way.
    return std::max(previous + 1, time_part << 12);
}

std::int64_t generate_id() {
    using namespace std::chrono;
    std::int64_t now_ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t previous = g_last_id.load(std::memory_order_relaxed);
    std::int64_t next;
    do {
        // A failed exchange reloads previous, so the id is worked out again from what another
        // thread stored.
        next = next_id_after(previous, now_ms);
    } while (!g_last_id.compare_exchange_weak(previous, next, std::memory_order_relaxed));
    return next;
}

void continue_ids_after(std::int64_t stored) {
    std::int64_t previous = g_last_id.load(std::memory_order_relaxed);
    while (previous < stored && !g_last_id.compare_exchange_weak(previous, stored, std::memory_order_relaxed)) {
    }
}

std::chrono::system_clock::time_point id_time(std::int64_t id) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds((id >> 12) + kEpoch2020Ms));
}

}  // namespace vantri
