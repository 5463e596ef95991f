#include "platform/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::platform {

AppendFile::~AppendFile() { close(); }

namespace {

// Why what `info` describes is not a regular file of its own to append to; empty when it is one.
std::error_code append_refusal(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    if (info.st_nlink > 1) return std::make_error_code(std::errc::too_many_links);
    return {};
}

}  // namespace

bool AppendFile::open(const std::filesystem::path& file) {
    close();
    refused_.clear();
    // A device or a fifo is never opened: the look first, then the open checks it again.
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) == 0 && (refused_ = append_refusal(entry))) return false;
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Made a link since the look, or a fifo nobody reads.
        if (errno == ELOOP) refused_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        if (errno == ENXIO) refused_ = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || (refused_ = append_refusal(opened))) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void AppendFile::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool AppendFile::is_open() const { return fd_ >= 0; }

bool AppendFile::append(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::uint64_t AppendFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace vantri::platform
