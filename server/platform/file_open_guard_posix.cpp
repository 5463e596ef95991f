/*
 * Wraps the stored original open: it adds O_NONBLOCK, checks the file type, then takes the flag
 * off again. guarded_file_open must store the original before the wrapper runs, since the wrapper
 * calls it without a null check.
 */
#include "platform/file_open_guard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::platform {

namespace {

using OpenCall = int (*)(const char*, int, int);

std::atomic<OpenCall> original_open{nullptr};

int open_without_waiting(const char* path, int flags, int mode) {
    const int fd = original_open.load()(path, flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st {};
    const bool usable = ::fstat(fd, &st) == 0 &&
                        (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ||
                         (S_ISCHR(st.st_mode) && std::strcmp(path, "/dev/urandom") == 0));
    if (!usable) {
        ::close(fd);
        // Set after close, which may change errno.
        errno = ENXIO;
        return -1;
    }
    // A caller that asked for O_NONBLOCK itself keeps it.
    if ((flags & O_NONBLOCK) != 0) return fd;
    const int now = ::fcntl(fd, F_GETFL);
    if (now != -1 && ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != -1) return fd;
    // Kept across close, so the caller sees why fcntl failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

const char* file_open_call_name() { return "open"; }

SystemCall guarded_file_open(SystemCall original) {
    original_open.store(reinterpret_cast<OpenCall>(original));
    return reinterpret_cast<SystemCall>(&open_without_waiting);
}

}  // namespace vantri::platform
