#include "platform/file_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vantri::platform {

namespace {

std::atomic<bool> refused_for_test{false};

std::error_code rename_errno() { return {errno, std::generic_category()}; }

int rename_no_replace_call(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(RENAME_NOREPLACE)
    if (refused_for_test) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int link_call(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (refused_for_test) {
        errno = EPERM;
        return -1;
    }
    return ::link(from.c_str(), to.c_str());
}

// For a file system without RENAME_NOREPLACE: the new name is made by link(2), which
// never replaces, and the old one then goes. Our own new file refused a link by EPERM
// is a file system without links (FUSE, SMB), not a matter of rights.
std::error_code link_then_unlink(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (link_call(from, to) != 0) {
        const int error = errno;
        if (error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS) {
            return std::make_error_code(std::errc::operation_not_supported);
        }
        return {error, std::generic_category()};
    }
    if (::unlink(from.c_str()) != 0) {
        const std::error_code error = rename_errno();
        ::unlink(to.c_str());
        return error;
    }
    return {};
}

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (rename_no_replace_call(from, to) == 0) return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return {error, std::generic_category()};
    return link_then_unlink(from, to);
}

void refuse_no_replace_renames_for_test(bool on) { refused_for_test = on; }

}  // namespace vantri::platform
