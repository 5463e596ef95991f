// The name of the operating system this build runs on, as the start-up banner shows it.
#pragma once

#include <string_view>

namespace vantri::platform {

inline constexpr std::string_view kPlatformName = "Linux";

}  // namespace vantri::platform
