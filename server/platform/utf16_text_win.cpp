/*
 * Converts in two calls: the first, given no buffer, returns the length needed, and the second
 * fills a string of just that size. The input length is passed explicitly, so no terminator is
 * needed or counted.
 */
#include "platform/utf16_text.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace vantri::platform {

std::wstring utf8_to_utf16(std::string_view text) {
    // The system call rejects a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    if (text.size() > INT_MAX) throw std::length_error("text too long for UTF-16 conversion");
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    // One UTF-16 unit becomes at most three UTF-8 bytes, so this bound keeps the result's length
    // within an int.
    if (text.size() > INT_MAX / 3) throw std::length_error("text too long for UTF-8 conversion");
    const int size = static_cast<int>(text.size());
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), narrow, nullptr, nullptr);
    return out;
}

}  // namespace vantri::platform
