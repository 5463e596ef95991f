/*
 * Runs the caller's action between an exclusive lock on SQLite's reader range and its release, on
 * a handle opened for that purpose alone; a failed open or lock returns false before the action
 * starts.
 */
#include "platform/database_unused.h"

#include <windows.h>

namespace vantri::platform {

namespace {

// The range ends before 0x40000002 + 510 = 0x40000200.
constexpr DWORD kSharedFirst = 0x40000000 + 2;
constexpr DWORD kSharedSize = 510;

}  // namespace

bool with_database_unused(const std::filesystem::path& database, const std::function<void()>& act) {
    HANDLE file = CreateFileW(database.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at{};
    at.Offset = kSharedFirst;
    // Fails at once instead of waiting when a reader holds any byte of the range.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kSharedSize, 0, &at)) {
        CloseHandle(file);
        return false;
    }
    try {
        act();
    } catch (...) {
        UnlockFileEx(file, 0, kSharedSize, 0, &at);
        CloseHandle(file);
        throw;
    }
    UnlockFileEx(file, 0, kSharedSize, 0, &at);
    CloseHandle(file);
    return true;
}

}  // namespace vantri::platform
