/*
 * Asks Windows for the free space at the path, climbing to the parent while the path is not found,
 * and sorts out the error codes that mean a full disk.
 */
#include "platform/disk_space.h"

#include <windows.h>

namespace vantri::platform {

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
    std::filesystem::path at = path.empty() ? "." : path;
    for (;;) {
        ULARGE_INTEGER available{};
        // This output is the room available to the calling user, so per-user quotas count.
        if (GetDiskFreeSpaceExW(at.c_str(), &available, nullptr, nullptr)) return available.QuadPart;
        const DWORD error = GetLastError();
        std::filesystem::path parent = at.parent_path();
        if (parent.empty()) parent = ".";
        // At a root such as "C:\" the parent is the path itself, which ends the climb.
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || parent == at) return std::nullopt;
        at = std::move(parent);
    }
}

namespace {
constexpr int kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from MinGW's headers
}  // namespace

bool is_no_space_error(int os_error) {
    return os_error == ERROR_DISK_FULL || os_error == ERROR_HANDLE_DISK_FULL || os_error == kDiskQuotaExceeded;
}

}  // namespace vantri::platform
