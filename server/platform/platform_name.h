// The operating system this build runs on: its name as the start-up banner shows it, its
// word in update manifests and update checks, and the words a manifest's platform may
// hold for this build (the two desktop systems, and on Linux its own word as well).
#pragma once

#include <array>
#include <string_view>

namespace vantri::platform {

#if defined(_WIN32)
inline constexpr std::string_view kPlatformName = "Windows";
inline constexpr const char* kReleasePlatform = "windows";
inline constexpr std::array<std::string_view, 2> kManifestPlatforms = {"macos", "windows"};
#else
inline constexpr std::string_view kPlatformName = "Linux";
inline constexpr const char* kReleasePlatform = "linux";
inline constexpr std::array<std::string_view, 3> kManifestPlatforms = {"macos", "windows", "linux"};
#endif

}  // namespace vantri::platform
