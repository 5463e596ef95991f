// Whole-file reads and writes for the page's open and save requests. Both loop until
// done: a short read or write is continued, never passed off as the whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantri::shell {

inline constexpr std::uint64_t kMaxReadBytes = 104857600;  // 100 MiB, read when exactly that

// The file's bytes up to its size or its end; nothing when it cannot be opened, is empty,
// is larger than the limit, or no byte could be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::uint64_t limit = kMaxReadBytes);

// Creates or replaces the file and writes every byte; false on any failure.
bool write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantri::shell
