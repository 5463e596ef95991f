// The name of the operating system this build runs on, as the start-up banner shows it.
#pragma once

#include <string_view>

namespace vantri::platform {

#if defined(_WIN32)
inline constexpr std::string_view kPlatformName = "Windows";
#else
inline constexpr std::string_view kPlatformName = "Linux";
#endif

}  // namespace vantri::platform
