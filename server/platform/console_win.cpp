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
    if (units != 1 || value[0] != '1' || !FreeConsole()) return;
    // The standard handles named the console, which is gone for this process.
    std::FILE* ignored = std::freopen("NUL", "r", stdin);
    ignored = std::freopen("NUL", "w", stdout);
    ignored = std::freopen("NUL", "w", stderr);
    (void)ignored;
}

}  // namespace vantri::platform
