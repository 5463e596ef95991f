#include "platform/file_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace vantri::platform {

namespace {

std::error_code rename_errno() { return {errno, std::generic_category()}; }

// For a file system without RENAME_NOREPLACE: the new name is made by link(2), which
// never replaces, and the old one then goes.
std::error_code link_then_unlink(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return rename_errno();
    if (::unlink(from.c_str()) != 0) {
        const std::error_code error = rename_errno();
        ::unlink(to.c_str());
        return error;
    }
    return {};
}

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return {error, std::generic_category()};
#endif
    return link_then_unlink(from, to);
}

}  // namespace vantri::platform
