#include "platform/whole_file_read.h"

#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

WholeFileRead read_whole_file(const std::filesystem::path& file, std::uintmax_t limit) {
    WholeFileRead r;
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        r.error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                      ? std::make_error_code(std::errc::no_such_file_or_directory)
                      : std::error_code(static_cast<int>(code), std::system_category());
        return r;
    }
    r.opened = true;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            r.error = last_error();
            break;
        }
        if (got == 0) break;
        r.bytes.append(buffer, got);
        if (r.bytes.size() > limit) {
            r.too_large = true;
            break;
        }
    }
    CloseHandle(handle);
    return r;
}

}  // namespace vantri::platform
