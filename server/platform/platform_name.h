// The operating system this build runs on: its name as the start-up banner shows it, and
// its word in update manifests and update checks.
#pragma once

#include <string_view>

namespace vantri::platform {

#if defined(_WIN32)
inline constexpr std::string_view kPlatformName = "Windows";
inline constexpr const char* kReleasePlatform = "windows";
#else
inline constexpr std::string_view kPlatformName = "Linux";
inline constexpr const char* kReleasePlatform = "linux";
#endif

}  // namespace vantri::platform
