#include "platform/append_file.h"

#include <windows.h>

namespace vantri::platform {

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool written = true;
    while (!bytes.empty()) {
        const DWORD piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (!WriteFile(handle, bytes.data(), piece, &n, nullptr) || n == 0) {
            written = false;
            break;
        }
        bytes.remove_prefix(n);
    }
    return CloseHandle(handle) != FALSE && written;
}

}  // namespace vantri::platform
