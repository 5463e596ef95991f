/*
 * Reads and writes whole files through POSIX descriptors, with a small owner that closes the
 * descriptor on each early return.
 */
#include "file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::shell {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    struct stat st {};
    // Pipes, devices and directories are refused, as their reported size does not tell how much
    // can be read.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0 || size > limit) return std::nullopt;
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::read(file.fd, bytes.data() + done, size - done);
        // A signal interrupted the call before any byte moved, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == 0) return std::nullopt;
    // If the file shrank after fstat, the unread zero bytes are cut off.
    bytes.resize(done);
    return bytes;
}

bool write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    const int fd = file.fd;
    // Disowned first so the destructor cannot close it twice; close may report a delayed write
    // error, which counts as failure.
    file.fd = -1;
    return ::close(fd) == 0;
}

}  // namespace vantri::shell
