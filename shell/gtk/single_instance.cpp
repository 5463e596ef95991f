/*
 * Uses the binding of an abstract socket name as a lock, which the kernel frees when the holder's
 * socket closes. claim() tries to bind and, if the name is taken, asks the holder through
 * ask_to_present(); a hang-up leads to another try, and one deadline spans all tries. The process
 * that got the name then calls listen(), which answers later starts from the main loop. claim()
 * must come first, since listen() does nothing without the socket it leaves in fd_.
 */
#include "single_instance.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "core/sha256.h"
#include "other_instance.h"

namespace vantri::shell {

namespace {

socklen_t socket_address(sockaddr_un& addr, const std::filesystem::path& data_dir) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string name = "vantri-shell-" + std::to_string(::getuid()) + "-" +
                             sha256_hex(sha256(data_dir.string())).substr(0, 16);
    // The first byte of sun_path stays zero, which marks the name as abstract. The name takes at
    // most 40 bytes with a ten-digit user id, so it fits.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // The exact length matters: in an abstract name trailing zero bytes would count as part of the
    // name.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

SingleInstance::~SingleInstance() {
    // The source goes before the descriptor, so the main loop does not poll a closed one.
    if (watch_) g_source_remove(watch_);
    if (fd_ >= 0) ::close(fd_);
}

namespace {

enum class Asked { Shown, HungUp, Unanswered };

// Asks the holder of the name to present its window, within ms. The connection itself is
// timed too: a holder that takes none (its queue is full of starts it did not answer)
// leaves the connect waiting for room.
Asked ask_to_present(const sockaddr_un& addr, socklen_t len, int ms) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return Asked::HungUp;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Splits milliseconds into seconds and microseconds: 2,500 becomes 2 and 500,000.
    const timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Asked asked = Asked::HungUp;
    int connected;
    do connected = ::connect(client, reinterpret_cast<const sockaddr*>(&addr), len);
    while (connected < 0 && errno == EINTR);
    // A connect that runs into the send timeout fails with EAGAIN, which tells a full queue from a
    // holder that is gone.
    if (connected < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        asked = Asked::Unanswered;
    } else if (connected == 0 && ::write(client, "present\n", 8) == 8) {
        // The time the connect took is taken off: 300 ms of 1,000 leaves 700. Rounding up keeps a
        // last fraction of a millisecond from becoming zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{client, POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        while (r < 0 && errno == EINTR);
        char answer[8] = {};
        // A holder that closes without answering makes read return 0, which leaves HungUp in
        // place.
        if (r == 0) asked = Asked::Unanswered;
        else if (r > 0 && ::read(client, answer, sizeof answer) > 0 && answer[0] == 's') asked = Asked::Shown;
    }
    ::close(client);
    return asked;
}

}  // namespace

SingleInstance::Outcome SingleInstance::claim(const std::filesystem::path& data_dir) {
    sockaddr_un addr;
    const auto len = socket_address(addr, data_dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOtherInstanceAnswerMs);
    for (;;) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return Outcome::First;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0) return Outcome::First;
        // Read before the close below, which may change errno; it belongs to whichever of bind and
        // listen failed.
        const bool taken = errno == EADDRINUSE;
        ::close(fd_);
        fd_ = -1;
        // An error other than a taken name gives First as well, but with fd_ at -1, so listen()
        // will do nothing.
        if (!taken) return Outcome::First;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Outcome::Unanswered;
        switch (ask_to_present(addr, len, static_cast<int>(left.count()))) {
            case Asked::Shown:
                return Outcome::Other;
            case Asked::Unanswered:
                return Outcome::Unanswered;
            case Asked::HungUp:
                // The holder is closing: once it has ended the name is free. Its end is
                // not signalled to us, so we look again a moment later.
                ::poll(nullptr, 0, 100);
                break;
        }
    }
}

void SingleInstance::listen(std::function<bool()> present) {
    if (fd_ < 0) return;
    present_ = std::move(present);
    watch_ = g_unix_fd_add(
        fd_, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            // The connection itself is the request; its text is not read. The listening socket is
            // non-blocking, so a client that has already gone gives -1 here and does not stall the
            // main loop.
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // On false the connection closes without an answer, which the other start takes as
                // a hang-up and tries for the name again.
                if (static_cast<SingleInstance*>(data)->present_()) {
                    [[maybe_unused]] auto n = ::write(client, "shown\n", 6);
                }
                ::close(client);
            }
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace vantri::shell
