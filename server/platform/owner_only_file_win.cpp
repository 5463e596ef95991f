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
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) raise_last("open", file);
    CloseHandle(handle);
}

void restrict_to_owner(const std::filesystem::path&) {}

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text) {
    PrivateFileWrite result;
    // Opened as the entry itself, so that a link in the file's place is seen and refused.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = last_error();
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        result.error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return result;
    }
    if (!SetEndOfFile(handle)) result.error = last_error();
    std::size_t done = 0;
    while (!result.error && done < text.size()) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        if (!WriteFile(handle, text.data() + done, piece, &wrote, nullptr) || wrote == 0) {
            result.error = wrote == 0 && GetLastError() == 0 ? std::make_error_code(std::errc::io_error) : last_error();
            break;
        }
        done += wrote;
    }
    if (!CloseHandle(handle) && !result.error) result.error = last_error();
    result.written = !result.error;
    return result;
}

}  // namespace vantri::platform
