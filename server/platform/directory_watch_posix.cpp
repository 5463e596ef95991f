/*
 * Turns a non-blocking inotify queue into a yes-or-no answer on Linux; elsewhere each question
 * answers true. A question without a working watch sets one up and reports a change, and later
 * questions empty the queue.
 */
#include "platform/directory_watch.h"

#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace vantri::platform {

#if defined(__linux__)

namespace {

constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_DELETE_SELF | IN_MOVE_SELF;
// After these events the watch has ended, follows a directory that left its path, or has lost
// events, so the next question starts afresh.
constexpr std::uint32_t kWatchGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW;

}  // namespace

DirectoryWatch::DirectoryWatch(std::filesystem::path dir) : dir_(std::move(dir)) {}

DirectoryWatch::~DirectoryWatch() { close_watch(); }

void DirectoryWatch::close_watch() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    watching_ = false;
}

bool DirectoryWatch::changed() {
    if (!watching_) {
        close_watch();
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, dir_.c_str(), kChanges | IN_ONLYDIR) >= 0;
        // True even when the watch was set: changes made before it left no event, while those made
        // during the caller's re-read are queued.
        return true;
    }
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & kWatchGone) != 0) watching_ = false;
            // Events vary in length: a 16-byte header with a 16-byte name field moves on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return any;
}

#else

DirectoryWatch::DirectoryWatch(std::filesystem::path dir) : dir_(std::move(dir)) {}
DirectoryWatch::~DirectoryWatch() = default;
void DirectoryWatch::close_watch() {}
bool DirectoryWatch::changed() { return true; }

#endif

}  // namespace vantri::platform
