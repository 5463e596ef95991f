/*
 * Narrows files to owner read and write, creating a missing one empty where asked, and throws a
 * system_error naming the operation and the file on failure.
 */
#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vantri {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

[[noreturn]] void raise_errno(const char* operation, const std::filesystem::path& file) {
    throw std::system_error(errno, std::generic_category(),
                            std::string(operation) + ": " + file.string());
}

}  // namespace

void ensure_owner_only_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) raise_errno("open", file);
    // The file may have existed with wider permissions; fchmod is not subject to umask.
    const int rc = ::fchmod(fd, kOwnerOnly);
    // close may change errno, so the error of fchmod is kept aside and put back for raise_errno.
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        raise_errno("chmod", file);
    }
}

void restrict_to_owner(const std::filesystem::path& file) {
    // A missing file is passed over, as there is nothing to narrow.
    if (::chmod(file.c_str(), kOwnerOnly) != 0 && errno != ENOENT) raise_errno("chmod", file);
}

}  // namespace vantri
