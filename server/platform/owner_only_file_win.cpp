/*
 * Creates missing files and writes private text, leaving access rights to what the folder hands
 * down. write_private_file opens the entry without emptying it, checks through the handle what it
 * is, and only then cuts and writes, so a refused entry keeps its content. Its failures come back
 * in the result, while ensure_owner_only_file throws.
 */
#include "platform/owner_only_file.h"

#include "platform/last_error.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace vantri::platform {

namespace {

[[noreturn]] void raise_last(const char* operation, const std::filesystem::path& file) {
    throw std::system_error(last_error(), std::string(operation) + ": " + file.string());
}

}  // namespace

void ensure_owner_only_file(const std::filesystem::path& file) {
    // OPEN_ALWAYS creates a missing file and opens an existing one with its content kept.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) raise_last("open", file);
    CloseHandle(handle);
}

void restrict_to_owner(const std::filesystem::path&) {}

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text) {
    PrivateFileWrite result;
    // Opened as the entry itself, so that a link in the file's place is seen and refused;
    // nothing is written until what was opened is known to be a file of its own. A folder
    // is not opened for writing at all.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = last_error();
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        result.error = last_error();
        CloseHandle(handle);
        return result;
    }
    // The zero value means no refusal. The link check comes first, since a link to a folder
    // carries both attributes.
    std::errc refused{};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refused = std::errc::too_many_symbolic_link_levels;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle) != FILE_TYPE_DISK) {
        refused = std::errc::invalid_argument;
    } else if (info.nNumberOfLinks > 1) {
        refused = std::errc::too_many_links;
    }
    if (refused != std::errc{}) {
        CloseHandle(handle);
        result.not_own_file = true;
        result.error = std::make_error_code(refused);
        return result;
    }
    // The position is still 0 after the open, so this cuts the file to nothing. Without it, 3 new
    // bytes over 10 old ones would leave 7 old bytes behind.
    if (!SetEndOfFile(handle)) result.error = last_error();
    std::size_t done = 0;
    while (!result.error && done < text.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so long text goes out in pieces of at most 1 GiB.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        if (!WriteFile(handle, text.data() + done, piece, &wrote, nullptr) || wrote == 0) {
            result.error = wrote == 0 && GetLastError() == 0 ? std::make_error_code(std::errc::io_error) : last_error();
            break;
        }
        done += wrote;
    }
    // The handle is closed in either case, but an earlier error is kept as the cause.
    if (!CloseHandle(handle) && !result.error) result.error = last_error();
    result.written = !result.error;
    return result;
}

}  // namespace vantri::platform
