// SHA-256 (FIPS 180-4) through the platform's hasher: of bytes in memory, and of a file read in
// pieces. Used by the update's rollout buckets and its package check.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest of a file's content; nothing when it cannot be opened or read.
std::optional<Sha256Digest> sha256_of_file(const std::filesystem::path& file);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace vantri
