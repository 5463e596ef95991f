#include "platform/database_unused.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantri::platform {

namespace {

// SQLite's lock bytes: readers share [first, first + size), a writer about to change the
// file holds it alone.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

// A lock of the open file description, not of the process: closing this descriptor leaves
// the locks of SQLite's own connections in this process alone, and theirs conflict with it.
#if defined(F_OFD_SETLK)
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

}  // namespace

bool with_database_unused(const std::filesystem::path& database, const std::function<void()>& act) {
    const int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kSharedFirst;
    range.l_len = kSharedSize;
    int rc;
    do {
        rc = ::fcntl(fd, kSetLock, &range);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    try {
        act();
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return true;
}

}  // namespace vantri::platform
