#include "platform/file_holder.h"

#include "platform/file_copy.h"
#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

std::error_code refusal_by_holder(const std::filesystem::path& file, HeldAccess access) {
    const bool reading = access == HeldAccess::read_as_database;
    const DWORD wanted = reading ? GENERIC_READ : DELETE;
    const DWORD sharing = reading ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(file.c_str(), wanted, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    const std::error_code error = last_error();
    return held_by_another_program(error) ? error : std::error_code();
}

bool open_files_can_be_replaced() { return false; }

}  // namespace vantri::platform
