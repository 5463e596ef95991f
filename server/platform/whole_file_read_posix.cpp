#include "platform/whole_file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantri::platform {

WholeFileRead read_whole_file(const std::filesystem::path& file, std::uintmax_t limit) {
    WholeFileRead r;
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        r.error = std::error_code(errno, std::generic_category());
        return r;
    }
    r.opened = true;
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
