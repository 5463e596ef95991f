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
    return std::max(previous + 1, time_part << 12);
}

std::int64_t generate_id() {
    using namespace std::chrono;
    std::int64_t now_ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t previous = g_last_id.load(std::memory_order_relaxed);
    std::int64_t next;
    do {
        next = next_id_after(previous, now_ms);
    } while (!g_last_id.compare_exchange_weak(previous, next, std::memory_order_relaxed));
    return next;
}

}  // namespace vantri
