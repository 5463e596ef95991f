/*
 * Holds a file by setting its immutable flag and lets go by clearing it, both through the same
 * read, change and write of the inode flags.
 */
#include "support/held_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vantri::test {

namespace {

bool set_immutable(const std::filesystem::path& file, bool on) {
    // Opened read-only because an immutable file refuses writing, which would keep the flag from
    // being cleared. O_NONBLOCK keeps a fifo from blocking here.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

std::error_code write_open_refusal(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    ::close(fd);
    return {};
}

HeldFile::HeldFile(const std::filesystem::path& file, bool) : file_(file), held_(set_immutable(file, true)) {}

void HeldFile::let_go() {
    if (held_) set_immutable(file_, false);
    // Makes the destructor do nothing after an explicit let_go().
    held_ = false;
}

}  // namespace vantri::test
