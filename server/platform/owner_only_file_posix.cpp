#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vantri::platform {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Why what `info` describes is not a regular file of its own; nothing when it is one.
std::optional<std::errc> own_file_refusal(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return std::errc::too_many_symbolic_link_levels;
    if (!S_ISREG(info.st_mode)) return std::errc::invalid_argument;
    if (info.st_nlink > 1) return std::errc::too_many_links;
    return std::nullopt;
}

[[noreturn]] void raise_errno(const char* operation, const std::filesystem::path& file) {
    throw std::system_error(errno, std::generic_category(),
                            std::string(operation) + ": " + file.string());
}

}  // namespace

void ensure_owner_only_file(const std::filesystem::path& file) {
    // Never waits on a fifo; what is not a regular file keeps its mode.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, kOwnerOnly);
    if (fd < 0) raise_errno("open", file);
    struct stat opened {};
    const bool stated = ::fstat(fd, &opened) == 0;
    if (!stated || !S_ISREG(opened.st_mode)) {
        const int saved = stated ? EINVAL : errno;
        ::close(fd);
        errno = saved;
        raise_errno("open", file);
    }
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
    const auto refuse = [&](std::errc why) {
        result.not_own_file = true;
        result.error = std::make_error_code(why);
        return result;
    };
    // A fifo or a device is never opened: the look first, then the open checks it again.
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) == 0) {
        if (const std::optional<std::errc> why = own_file_refusal(entry)) return refuse(*why);
    } else if (errno != ENOENT) {
        result.error = last_error();
        return result;
    }
    // Not truncated on open: what stands there now is checked before anything changes.
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, kOwnerOnly);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Made a link since the look, or a fifo nobody reads.
        if (errno == ELOOP) return refuse(std::errc::too_many_symbolic_link_levels);
        if (errno == ENXIO) return refuse(std::errc::invalid_argument);
        result.error = last_error();
        return result;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        result.error = last_error();
        ::close(fd);
        return result;
    }
    if (const std::optional<std::errc> why = own_file_refusal(opened)) {
        ::close(fd);
        return refuse(*why);
    }
    if (::fchmod(fd, kOwnerOnly) != 0) result.narrow_error = last_error();
    if (::ftruncate(fd, 0) != 0) result.error = last_error();
    std::size_t done = 0;
    while (!result.error && done < text.size()) {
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
