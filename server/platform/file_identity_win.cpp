/*
 * Opens the file just long enough to query its handle and assembles the identity from the 32-bit
 * halves Windows returns.
 */
#include "platform/file_identity.h"

#include <windows.h>

namespace vantri::platform {

FileIdentity file_identity(const std::filesystem::path& file) {
    FileIdentity id;
    if (file.empty()) return id;
    // Asking for no access rights lets the query work beside holders that share nothing; backup
    // semantics are needed to open a directory.
    HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(handle, &info) != FALSE;
    CloseHandle(handle);
    if (!read) return id;
    id.device = info.dwVolumeSerialNumber;
    // High half 1 and low half 2 give 4294967298.
    id.file_number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    id.mtime_ns = static_cast<std::int64_t>(ticks) * 100;  // since 1601, in 100 ns steps
    return id;
}

}  // namespace vantri::platform
