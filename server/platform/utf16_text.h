// Conversions between this program's UTF-8 texts and the UTF-16 of Windows' wide calls.
// Windows only: implemented in utf16_text_win.cpp for the other *_win.cpp files. Invalid
// sequences become U+FFFD, as the system's own converter makes them.
#pragma once

#include <string>
#include <string_view>

namespace vantri::platform {

std::wstring utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::wstring_view text);

}  // namespace vantri::platform
