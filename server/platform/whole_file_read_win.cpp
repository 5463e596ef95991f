/*
 * Reads a file through a Win32 handle in three stages: a look at the attributes by name, an open,
 * and a second check on the handle itself before any byte is read. The outcome gathers in one
 * WholeFileRead, where `opened` is set only after both checks pass. Bytes read before a later
 * failure stay in the result.
 */
#include "platform/whole_file_read.h"

#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

namespace {

// Sets `r` for what is not a regular file; true when `attributes` are one's.
bool regular(DWORD attributes, WholeFileRead& r) {
    // The reparse test comes first because a junction carries the directory attribute too, and it
    // has to be reported as a link.
    r.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    r.not_regular = !r.link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!r.link && !r.not_regular) return true;
    r.error = std::make_error_code(r.link ? std::errc::too_many_symbolic_link_levels : std::errc::invalid_argument);
    return false;
}

}  // namespace

WholeFileRead read_whole_file(const std::filesystem::path& file, std::uintmax_t limit) {
    WholeFileRead r;
    const auto open_error = [&](DWORD code) {
        // A missing folder on the way counts as a missing file. Both codes become the portable
        // error, so callers can test for absence without knowing Windows codes.
        r.error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                      ? std::make_error_code(std::errc::no_such_file_or_directory)
                      : std::error_code(static_cast<int>(code), std::system_category());
    };
    // The entry itself first: a reparse point or a folder is never opened for reading.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        open_error(GetLastError());
        return r;
    }
    if (!regular(attributes, r)) return r;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not its target, so a link swapped in
    // after the look shows up in the check below.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        open_error(GetLastError());
        return r;
    }
    // Replaced since the look: what was opened is checked again.
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(handle, &opened)) {
        r.error = last_error();
    } else if (regular(opened.dwFileAttributes, r) && GetFileType(handle) != FILE_TYPE_DISK) {
        // A device can pass the attribute test, so the handle's type is asked as well.
        r.not_regular = true;
        r.error = std::make_error_code(std::errc::invalid_argument);
    }
    if (r.error) {
        CloseHandle(handle);
        return r;
    }
    r.opened = true;
    r.shared = opened.nNumberOfLinks > 1;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            r.error = last_error();
            break;
        }
        if (got == 0) break;
        r.bytes.append(buffer, got);
        // Checked after the append, so `bytes` may pass the limit by up to one buffer: with a
        // limit of 10000, the second full read stops at 16384. A file of exactly `limit` bytes is
        // not too large.
        if (r.bytes.size() > limit) {
            r.too_large = true;
            break;
        }
    }
    CloseHandle(handle);
    return r;
}

}  // namespace vantri::platform
