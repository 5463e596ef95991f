// The build number of this release and the staged-rollout bucket of an installation.
// Shared by the server's updater and the desktop shell's, so it depends on nothing but
// the SHA-256 of core/sha256.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantri {

inline constexpr std::int64_t kCurrentBuild = 202611190000;

inline std::int64_t current_build() { return kCurrentBuild; }

// SHA-256 of key + ":" + the number in decimal; the first four digest bytes as a
// big-endian unsigned number, modulo 100. The same key lands in an independent bucket
// for each build.
int rollout_bucket(std::string_view key, std::int64_t number);

}  // namespace vantri
