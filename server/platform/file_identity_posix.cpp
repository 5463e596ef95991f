/*
 * Fills the identity from one stat call, which follows symbolic links, so a link has its target's
 * identity.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace vantri::platform {

FileIdentity file_identity(const std::filesystem::path& file) {
    FileIdentity id;
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.file_number = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Joins both parts: 2 s and 5 ns give 2000000005.
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace vantri::platform
