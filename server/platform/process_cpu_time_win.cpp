/*
 * Adds the kernel and user times of the process, which the system counts in units of 100
 * nanoseconds.
 */
#include "platform/process_cpu_time.h"

#include <windows.h>

#include <cstdint>

namespace vantri::platform {

namespace {

std::uint64_t hundred_ns(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::chrono::milliseconds process_cpu_time() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return {};
    // 10000 units make one millisecond, so 25000 units give 2.
    return std::chrono::milliseconds((hundred_ns(kernel) + hundred_ns(user)) / 10000);
}

}  // namespace vantri::platform
