#include "platform/console.h"

#include <windows.h>

#include <cstdio>

namespace vantri::platform {

void use_utf8_console() {
    // Without a console (started detached or by a service) both calls fail harmlessly.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

void detach_console_if_asked() {
    char value[2];
    const DWORD units = GetEnvironmentVariableA(kDetachConsoleVariable, value, 2);
    if (units == 0) return;
    SetEnvironmentVariableA(kDetachConsoleVariable, nullptr);
    if (units != 1 || value[0] != '1') return;
    // Standard streams that are the console's go to the null device once it is gone;
    // files and pipes stay as they are.
    const auto on_console = [](DWORD which) { return GetFileType(GetStdHandle(which)) == FILE_TYPE_CHAR; };
    const bool in = on_console(STD_INPUT_HANDLE);
    const bool out = on_console(STD_OUTPUT_HANDLE);
    const bool err = on_console(STD_ERROR_HANDLE);
    if (!FreeConsole()) return;
    std::FILE* reopened = nullptr;
    if (in) reopened = std::freopen("NUL", "r", stdin);
    if (out) reopened = std::freopen("NUL", "w", stdout);
    if (err) reopened = std::freopen("NUL", "w", stderr);
    (void)reopened;
}

}  // namespace vantri::platform
