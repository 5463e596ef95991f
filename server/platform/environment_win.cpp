#include "platform/environment.h"

#include "platform/utf16_text.h"

#include <windows.h>

namespace vantri::platform {

// The wide block holds the environment as the user set it; the narrow copy the C library
// keeps went through the ANSI code page, which loses what it cannot show (a Chinese user
// name in USERPROFILE on an English system).
std::optional<std::string> env_value(const char* name) {
    const std::wstring wide_name = utf8_to_utf16(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (got == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (got < value.size()) {
            value.resize(got);
            return utf16_to_utf8(value);
        }
        value.assign(got, L'\0');  // too small: got is the size needed, with the final zero
    }
}

std::optional<std::string> env_nonempty(const char* name) {
    auto value = env_value(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace vantri::platform
