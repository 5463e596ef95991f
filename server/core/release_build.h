// The version and build number of this release and the staged-rollout bucket of an
// installation.
// Shared by the server's updater and the desktop shell's, so it depends on nothing but
// the SHA-256 of core/sha256.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantri {

inline constexpr std::string_view kCurrentVersion = "1.0.2";
inline constexpr std::int64_t kCurrentBuild = 202611190000;

inline std::string_view current_version() { return kCurrentVersion; }

inline std::int64_t current_build() { return kCurrentBuild; }

// SHA-256 of key + ":" + the number in decimal; the first four digest bytes as a
// big-endian unsigned number, modulo 100. The same key lands in an independent bucket
// for each build.
int rollout_bucket(std::string_view key, std::int64_t number);

}  // namespace vantri
