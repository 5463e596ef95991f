/*
 * Maps a key and a number to a repeatable bucket from 0 to 99.
 */
#include "core/release_build.h"

#include "core/sha256.h"

#include <string>

namespace vantri {

int rollout_bucket(std::string_view key, std::int64_t number) {
    std::string text(key);
    text += ':';
    text += std::to_string(number);
    const Sha256Digest digest = sha256(text);
    // Bytes are widened to unsigned first; a promoted int shifted by 24 could reach its sign bit.
    const std::uint32_t head = (static_cast<std::uint32_t>(digest[0]) << 24) |
                               (static_cast<std::uint32_t>(digest[1]) << 16) |
                               (static_cast<std::uint32_t>(digest[2]) << 8) | static_cast<std::uint32_t>(digest[3]);
    return static_cast<int>(head % 100U);
}

}  // namespace vantri
