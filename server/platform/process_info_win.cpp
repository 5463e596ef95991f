#include "platform/process_info.h"

#include <windows.h>

namespace vantri::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }
std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(GetCurrentThreadId()); }

// The process's creation time in 100-nanosecond units since 1601, as digits.
std::string process_start_time(std::int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return {};
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exit_code = 0;
    const bool alive = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE;
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!alive || !known) return {};
    const std::uint64_t ticks = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return std::to_string(ticks);
}

// A process that cannot be opened for another reason than a wrong id (another user's,
// for example) is taken to run.
bool process_still_running(std::int64_t pid, const std::string& start_time) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    CloseHandle(process);
    return process_start_time(pid) == start_time;
}

}  // namespace vantri::platform
