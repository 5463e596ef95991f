/*
 * Asks the system by trying: one open creates a probe file in the folder, another opens the
 * program for deletion, and both handles are closed without changing the program.
 */
#include "platform/program_replace.h"

#include <windows.h>

#include <string>

namespace vantri::platform {

ProgramReplace check_program_replaceable(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path().empty() ? "." : program.parent_path();
    const std::wstring probe = (folder / (L".update-probe-" + std::to_wstring(GetCurrentProcessId()))).wstring();
    // CREATE_NEW fails on an existing name rather than touching it, and the delete-on-close flag
    // removes the probe when its handle closes, so no separate delete is needed.
    HANDLE created = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (created == INVALID_HANDLE_VALUE) return ProgramReplace::folder_not_writable;
    CloseHandle(created);
    // Renaming needs the right to delete the file and no other program holding it
    // without delete sharing.
    HANDLE file = CreateFileW(program.wstring().c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ProgramReplace::file_not_renamable;
    CloseHandle(file);
    return ProgramReplace::possible;
}

}  // namespace vantri::platform
