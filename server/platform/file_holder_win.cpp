/*
 * Finds out whether a holder blocks an access by attempting a matching open and closing it at
 * once. The answer holds only for that moment, as another program may open the file right after.
 */
#include "platform/file_holder.h"

#include "platform/file_copy.h"
#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

std::error_code refusal_by_holder(const std::filesystem::path& file, HeldAccess access) {
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // These defaults are the replace case: asking for DELETE fails when a holder does not share
    // deletion.
    DWORD wanted = DELETE;
    DWORD sharing = all;
    switch (access) {
        case HeldAccess::read_as_database:
            wanted = GENERIC_READ;
            sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        case HeldAccess::write:
            wanted = GENERIC_READ | GENERIC_WRITE;
            break;
        case HeldAccess::replace:
            break;
        case HeldAccess::open_at_all:
            // Sharing nothing makes the open clash with a holder that itself shares everything.
            sharing = 0;
            break;
    }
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
