/*
 * Asks statvfs about the path and climbs to its parent while the answer is that nothing exists
 * there.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace vantri::platform {

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
    std::filesystem::path at = path.empty() ? "." : path;
    for (;;) {
        struct statvfs info {};
        if (::statvfs(at.c_str(), &info) == 0) {
            // Blocks are counted in fragment units: 1000 available at 4096 bytes give 4096000.
            return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
        }
        std::filesystem::path parent = at.parent_path();
        // A relative "a/b" climbs to "a", then "."; there parent equals path and the loop ends.
        if (parent.empty()) parent = ".";
        if (errno != ENOENT || parent == at) return std::nullopt;
        at = std::move(parent);
    }
}

bool is_no_space_error(int os_error) { return os_error == ENOSPC || os_error == EDQUOT; }

}  // namespace vantri::platform
