// Disk space: how much room the file system holding a path has left for this process,
// and whether an operating-system error number means that the disk (or the user's quota
// on it) is full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vantri::platform {

// Bytes an unprivileged write could still use on the file system of `path`, or of its
// nearest existing ancestor when the path does not exist yet; nullopt when unreadable.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path);

// ENOSPC or EDQUOT.
bool is_no_space_error(int os_error);

}  // namespace vantri::platform
