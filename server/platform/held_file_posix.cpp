/*
 * Holds a regular file open by descriptor and compares it with what a name refers to later. open()
 * checks the file through the descriptor, identity() reads the descriptor's state anew, and
 * named_by() sets that against an lstat of the name. A failure after the open closes the
 * descriptor, so open() returns either a checked file or nothing held.
 */
#include "platform/held_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::platform {

namespace {

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.file_number = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

HeldFile HeldFile::open(const std::filesystem::path& file, std::error_code& ec) {
    ec.clear();
    HeldFile held;
    // Without waiting: the open of a pipe or device returns at once, and is then refused.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // With O_NOFOLLOW a link at the end of the name fails with ELOOP, reported as an invalid
        // argument.
        ec = std::error_code(errno == ELOOP ? EINVAL : errno, std::generic_category());
        return held;
    }
    held.handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ec = std::error_code(errno, std::generic_category());
        held.close();
        return held;
    }
    if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        held.close();
        return held;
    }
    // O_NONBLOCK was needed only for the open itself; it is taken off again and the other status
    // flags stay.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ec = std::error_code(errno, std::generic_category());
        held.close();
    }
    return held;
}

bool HeldFile::is_open() const { return handle_ >= 0; }

FileIdentity HeldFile::identity() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return {};
    return identity_of(st);
}

bool HeldFile::named_by(const std::filesystem::path& file) const {
    struct stat st {};
    if (handle_ < 0 || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const FileIdentity held = identity();
    // A held file number of 0 counts as no identity and matches nothing.
    return held.file_number != 0 && identity_of(st) == held;
}

void HeldFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace vantri::platform
