#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantri::platform {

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
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        raise_errno("chmod", file);
    }
}

void restrict_to_owner(const std::filesystem::path& file) {
    if (::chmod(file.c_str(), kOwnerOnly) != 0 && errno != ENOENT) raise_errno("chmod", file);
}

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text) {
    PrivateFileWrite result;
    const auto last_error = [] { return std::error_code(errno, std::generic_category()); };
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
    if (fd < 0) {
        result.error = last_error();
        return result;
    }
    if (::fchmod(fd, kOwnerOnly) != 0) result.narrow_error = last_error();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            result.error = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !result.error) result.error = last_error();
    result.written = !result.error;
    return result;
}

}  // namespace vantri::platform
