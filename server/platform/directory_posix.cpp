/*
 * Makes the directory with one mkdir call and accepts a directory already there.
 */
#include "platform/directory.h"

#include <cerrno>
#include <sys/stat.h>

namespace vantri::platform {

void create_private_directory(const std::filesystem::path& dir, std::error_code& ec) {
    ec.clear();
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    // Saved first, because is_directory makes system calls that may change errno.
    int err = errno;
    if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return;
    ec = std::error_code(err == EEXIST ? ENOTDIR : err, std::generic_category());
}

}  // namespace vantri::platform
