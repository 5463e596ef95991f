/*
 * Holds a file open through a Windows handle and compares it with what a name refers to later.
 * open() and named_by() both go through open_name() and regular_identity(), so the held file and
 * the named one are measured alike. Every sharing mode is granted, so the handle by itself does
 * not stop others from writing, renaming or deleting the file. The value -1 means no handle, the
 * same number as INVALID_HANDLE_VALUE.
 */
#include "platform/held_file.h"

#include <windows.h>

namespace vantri::platform {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The file behind the handle; false when it cannot be read or is no regular file on a disk.
bool regular_identity(HANDLE handle, FileIdentity& id) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    // Since the name is opened without following links, a link shows here by its reparse
    // attribute; a folder, which backup semantics allow to be opened, shows by its directory
    // attribute.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    id.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, which a 32-bit value could not hold: high 1 and
    // low 2 give 4294967298.
    id.file_number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    id.mtime_ns = static_cast<std::int64_t>(ticks) * 100;
    return true;
}

// Opens the name itself (a link, not what it points to); nothing waits on a pipe or device.
HANDLE open_name(const std::filesystem::path& file, DWORD access) {
    return CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

HeldFile HeldFile::open(const std::filesystem::path& file, std::error_code& ec) {
    ec.clear();
    HeldFile held;
    const HANDLE handle = open_name(file, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return held;
    }
    held.handle_ = reinterpret_cast<std::intptr_t>(handle);
    FileIdentity id;
    if (!regular_identity(handle, id)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        held.close();
    }
    return held;
}

bool HeldFile::is_open() const { return handle_ != -1; }

FileIdentity HeldFile::identity() const {
    FileIdentity id;
    if (handle_ == -1 || !regular_identity(as_handle(handle_), id)) return {};
    return id;
}

bool HeldFile::named_by(const std::filesystem::path& file) const {
    if (handle_ == -1) return false;
    // Attribute access is enough to read the identity, so no right to read the content is asked
    // for.
    const HANDLE named = open_name(file, FILE_READ_ATTRIBUTES);
    if (named == INVALID_HANDLE_VALUE) return false;
    FileIdentity id;
    const bool regular = regular_identity(named, id);
    CloseHandle(named);
    const FileIdentity held = identity();
    return regular && held.file_number != 0 && id == held;
}

void HeldFile::close() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

}  // namespace vantri::platform
