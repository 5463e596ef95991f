/*
 * Sets an entry's last write time through a handle on Windows and through the standard library
 * elsewhere, whose filesystem_error is a std::runtime_error too.
 */
#include "support/file_age.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantri::test {

void age(const std::filesystem::path& entry, std::chrono::seconds by) {
#ifdef _WIN32
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, which MinGW's last_write_time omits.
    const HANDLE handle = CreateFileW(entry.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + entry.string() + " to set its time");
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER when{};
    when.LowPart = now.dwLowDateTime;
    when.HighPart = now.dwHighDateTime;
    // Going back 60 seconds takes away 600,000,000 units. Subtracting from the joined 64 bits lets
    // the low half borrow from the high one.
    when.QuadPart -= static_cast<ULONGLONG>(by.count()) * 10'000'000;  // FILETIME counts 100 ns
    const FILETIME written{when.LowPart, when.HighPart};
    // The null pointers leave the creation and access times as they are.
    const bool set = SetFileTime(handle, nullptr, nullptr, &written) != 0;
    CloseHandle(handle);
    if (!set) throw std::runtime_error("cannot set the time of " + entry.string());
#else
    std::filesystem::last_write_time(entry, std::filesystem::file_time_type::clock::now() - by);
#endif
}

}  // namespace vantri::test
