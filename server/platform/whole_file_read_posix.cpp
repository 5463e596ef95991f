#include "platform/whole_file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::platform {

namespace {

// Sets `r` for what is not a regular file; true when `mode` is one.
bool regular(mode_t mode, WholeFileRead& r) {
    if (S_ISREG(mode)) return true;
    r.link = S_ISLNK(mode);
    r.not_regular = !r.link;
    r.error = std::make_error_code(r.link ? std::errc::too_many_symbolic_link_levels : std::errc::invalid_argument);
    return false;
}

}  // namespace

WholeFileRead read_whole_file(const std::filesystem::path& file, std::uintmax_t limit) {
    WholeFileRead r;
    // A device or a fifo is never opened: the look first, then the open checks it again.
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        r.error = std::error_code(errno, std::generic_category());
        return r;
    }
    if (!regular(entry.st_mode, r)) return r;
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Replaced by a link since the look.
        if (errno == ELOOP) {
            regular(S_IFLNK, r);
            return r;
        }
        r.error = std::error_code(errno, std::generic_category());
        return r;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !regular(opened.st_mode, r)) {
        if (!r.error) r.error = std::error_code(errno, std::generic_category());
        ::close(fd);
        return r;
    }
    r.opened = true;
    r.shared = opened.st_nlink > 1;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = std::error_code(errno, std::generic_category());
            break;
        }
        if (n == 0) break;
        r.bytes.append(buffer, static_cast<std::size_t>(n));
        if (r.bytes.size() > limit) {
            r.too_large = true;
            break;
        }
    }
    ::close(fd);
    return r;
}

}  // namespace vantri::platform
