/*
 * Takes an exclusive flock on a file and keeps its descriptor in fd_ while the lock is held; below
 * 0 nothing is held. The three try_ calls differ only in the create and follow flags they pass to
 * lock, which first drops any earlier lock. replace_contents and native_handles use the held
 * descriptor, while release_handed_lock closes inherited ones listed in an environment variable.
 */
#include "platform/file_lock.h"

#include "platform/environment.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::platform {

FileLock::~FileLock() { release(); }

bool FileLock::held() const { return fd_ >= 0; }

// Compares device and inode, so a file deleted and made anew under the same name, or another
// renamed over it, gives false although the lock on the old one still holds.
bool FileLock::still_named(const std::filesystem::path& file) const {
    struct stat locked {};
    struct stat named {};
    if (fd_ < 0 || ::fstat(fd_, &locked) != 0 || ::stat(file.c_str(), &named) != 0) return false;
    return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) { return lock(file, true); }

FileLock::Result FileLock::try_lock_existing(const std::filesystem::path& file) { return lock(file, false); }

FileLock::Result FileLock::try_lock_unlinked(const std::filesystem::path& file) { return lock(file, true, false); }

FileLock::Result FileLock::lock(const std::filesystem::path& file, bool create, bool follow) {
    release();
    error_.clear();
    // Unlinked: what is not a regular file is never opened (the look first, the open checks
    // it again), as a device's open may act.
    const auto not_regular = [&](const struct stat& info) {
        if (follow || S_ISREG(info.st_mode)) return false;
        error_ = std::make_error_code(S_ISLNK(info.st_mode) ? std::errc::too_many_symbolic_link_levels
                                                            : std::errc::invalid_argument);
        return true;
    };
    struct stat entry {};
    // A failed look is no error here: the file may not exist yet, and the open below makes it or
    // reports why it cannot.
    if (!follow && ::lstat(file.c_str(), &entry) == 0 && not_regular(entry)) return Result::failed;
    // Never blocks on a fifo; what is not a regular file is let go before it is locked.
    const int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Without create, a symbolic link as the last part of the path is refused even when follow is
    // true.
    int fd = create ? ::open(file.c_str(), flags | O_CREAT | (follow ? 0 : O_NOFOLLOW), 0644)
                    : ::open(file.c_str(), flags | O_NOFOLLOW);
    if (fd < 0) {
        error_ = std::error_code(errno, std::generic_category());
        return Result::failed;
    }
    struct stat opened {};
    const bool stated = ::fstat(fd, &opened) == 0;
    if (!stated || !S_ISREG(opened.st_mode) || not_regular(opened)) {
        if (!error_) {
            error_ = stated ? std::make_error_code(std::errc::invalid_argument) : std::error_code(errno, std::generic_category());
        }
        ::close(fd);
        return Result::failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Kept before close, which may change errno.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::busy;
        error_ = std::error_code(err, std::generic_category());
        return Result::failed;
    }
    struct stat info {};
    // The file may have been deleted between the open and the flock; a link count of 0 shows that
    // the lock is on a file with no name left.
    if (!create && (::fstat(fd, &info) != 0 || info.st_nlink == 0)) {
        ::close(fd);
        error_ = std::make_error_code(std::errc::no_such_file_or_directory);
        return Result::failed;
    }
    // A file with another name as well is let go only once locked: one that another
    // process holds is busy, whatever its names.
    if (!follow && (::fstat(fd, &info) != 0 || info.st_nlink > 1)) {
        ::close(fd);
        error_ = std::make_error_code(std::errc::too_many_links);
        return Result::failed;
    }
    fd_ = fd;
    return Result::acquired;
}

// Writes from offset 0 and cuts the tail last: "xy" over "abcdef" gives "xycdef", then "xy". A
// failure part way may leave new bytes followed by old ones.
bool FileLock::replace_contents(std::string_view text) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd_, static_cast<off_t>(text.size())) == 0) return true;
    error_ = std::error_code(errno, std::generic_category());
    return false;
}

// Opens nothing here: the result only tells whether the lock is held.
bool FileLock::hold_unwritable(const std::filesystem::path&) {
    if (fd_ >= 0) return true;
    error_ = std::make_error_code(std::errc::invalid_argument);
    return false;
}

std::vector<std::intptr_t> FileLock::native_handles() const {
    if (fd_ < 0) return {};
    return {fd_};
}

void release_handed_lock() {
    const std::optional<std::string> handed = platform::env_value(kHandedLockVariable);
    if (handed) {
        const char* at = handed->data();
        const char* const end = at + handed->size();
        while (at < end) {
            int fd = -1;
            const auto [next, error] = std::from_chars(at, end, fd);
            // Parsing ends at the first bad or too low number; those before it are already dealt
            // with.
            if (error != std::errc() || fd < kHandedLockDescriptor) break;
            // Only a descriptor that came by inheritance: this program opens every one of
            // its own close-on-exec.
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::close(fd);
            // With "80,90" the next pass starts at 90; with "80;90" the rest is dropped.
            at = next < end && *next == ',' ? next + 1 : end;
        }
    }
    ::unsetenv(kHandedLockVariable);
}

// The flock ends when the last descriptor of this open file is closed, so a copy inherited by a
// child process keeps the lock after this.
void FileLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace vantri::platform
