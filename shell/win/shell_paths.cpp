/*
 * Finds and makes the shell's folders; the paths come back without a trailing backslash, so
 * callers add their own.
 */
#include "shell_paths.h"

#include <windows.h>

namespace vantri::shell {

std::wstring exe_dir() {
    std::wstring path(260, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        // A result as long as the buffer means the path was cut, so the buffer grows by half: 260,
        // 390, 585 and so on.
        path.resize(path.size() + path.size() / 2);
    }
    const auto slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring shell_data_dir() {
    wchar_t value[260];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 260);
    const std::wstring base = (n > 0 && n < 260) ? std::wstring(value, n) : exe_dir();
    return base + L"\\com.kavel.vantri";
}

void ensure_dir(const std::wstring& path) {
    // CreateDirectoryW makes one level at a time: C:\a\b is tried as C:, C:\a and, after the loop,
    // C:\a\b.
    for (auto slash = path.find(L'\\'); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
        if (slash > 0) CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace vantri::shell
