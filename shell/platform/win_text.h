// Text between the shell's UTF-8 and Windows' UTF-16 (Windows only). Whole-string
// conversions through code page 65001 without the strict flag, so invalid sequences
// become U+FFFD; empty input or a failed conversion gives an empty string.
#pragma once

#include <string>
#include <string_view>

namespace vantri::shell {

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// Bytes as strict UTF-8, else in the system ANSI code page, else empty.
std::wstring bytes_to_wide(std::string_view bytes);

}  // namespace vantri::shell
