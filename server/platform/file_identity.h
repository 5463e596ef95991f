// What tells one state of a file from another without reading it: the volume and file
// number the system gives it, its size and its last write time. Two equal identities
// mean the same file, unchanged as far as the system can tell; a missing or unreadable
// file has the empty identity (all zero).
#pragma once

#include <cstdint>
#include <filesystem>

namespace vantri::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file_number = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity file_identity(const std::filesystem::path& file);

}  // namespace vantri::platform
