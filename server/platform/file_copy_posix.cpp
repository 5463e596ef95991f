/*
 * Copies through one buffer with plain read and write calls, pairing each error with the path it
 * concerns. Descriptor closes both files on early returns, while the target is closed explicitly
 * at the end so that its result can be checked.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vantri::platform {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // Forgets the descriptor before closing it, so the destructor cannot close the same number
    // again, even after a failure.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) != 0 ? last_error() : std::error_code();
    }

private:
    int fd_;
};

// Writes all of `data`; a write that takes nothing counts as a full disk.
std::error_code write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
        // A write may take only part: of 1048576 bytes, 1000000 taken leave 48576 for the next
        // round.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

FileCopy copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.open()) return {last_error(), from};
    // Opened after the source, so a source that cannot be opened leaves an existing target uncut.
    // The mode applies only to a newly created file.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.open()) return {last_error(), to};
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {last_error(), from};
        if (got == 0) break;
        if (const std::error_code ec = write_all(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
            return {ec, to};
        }
    }
    // Some file systems report a failed write only at close, so success waits for this result.
    if (const std::error_code ec = out.close()) return {ec, to};
    return {};
}

bool held_by_another_program(const std::error_code&) { return false; }

}  // namespace vantri::platform
