/*
 * Converts with the usual Win32 pair of calls, one that measures and one that fills a string of
 * exactly that length.
 */
#include "shell/platform/win_text.h"

#include <windows.h>

namespace vantri::shell {

namespace {

std::wstring to_wide(UINT code_page, DWORD flags, std::string_view text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so `n` counts UTF-16 units without a terminator: the two
    // UTF-8 bytes of "é" give 1.
    const int n = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

std::wstring utf8_to_wide(std::string_view text) { return to_wide(CP_UTF8, 0, text); }

std::string wide_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring bytes_to_wide(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::wstring out = to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes);
    // The input is not empty here, so an empty result means the strict pass refused it. "caf" plus
    // the byte E9 is incomplete UTF-8; under code page 1252 it becomes "café".
    if (out.empty()) out = to_wide(CP_ACP, 0, bytes);
    return out;
}

}  // namespace vantri::shell
