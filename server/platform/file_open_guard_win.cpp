#include "platform/file_open_guard.h"

#include <windows.h>

#include <atomic>

namespace vantri::platform {

namespace {

using CreateFileCall = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

std::atomic<CreateFileCall> original_create{nullptr};

// Opening a file does not wait on Windows (a pipe without a free instance is refused at
// once); what was opened is checked instead.
HANDLE WINAPI create_file_checked(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
    const HANDLE handle = original_create.load()(name, access, share, security, disposition, flags, model);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_DISK) return handle;
    CloseHandle(handle);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

const char* file_open_call_name() { return "CreateFileW"; }

SystemCall guarded_file_open(SystemCall original) {
    original_create.store(reinterpret_cast<CreateFileCall>(original));
    return reinterpret_cast<SystemCall>(&create_file_checked);
}

}  // namespace vantri::platform
