// The line end of text files that people and the system's own tools read on this
// platform: CR LF on Windows, LF elsewhere.
#pragma once

#include <string_view>

namespace vantri::platform {

#if defined(_WIN32)
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

}  // namespace vantri::platform
