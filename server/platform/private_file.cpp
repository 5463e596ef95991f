/*
 * Writes a text through a raw descriptor and reports a failed write apart from a failed narrowing
 * of the permissions.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantri {

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text) {
    PrivateFileWrite result;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return result;
    // The mode given to open counts only for a file it creates, so an existing one is narrowed
    // here.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) result.narrow_error = std::error_code(errno, std::generic_category());
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) ok = false;
    result.written = ok;
    return result;
}

}  // namespace vantri
