/*
 * Waiting, reading, writing and address lookup on a connected socket over the POSIX calls. Whether
 * a transfer may block is chosen per call with MSG_DONTWAIT, so the descriptor's own flags are
 * left alone. Calls interrupted by a signal are retried here, and receive_some and send_some share
 * one result scheme: a byte count, kWouldBlock, or -1.
 */
#include "platform/stream_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vantri::platform {

SocketWait wait_socket(SocketHandle socket, bool for_write, std::chrono::milliseconds limit) {
    pollfd entry{socket, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The deadline is fixed once, so a retry after EINTR waits only for the rest: a 500 ms
        // limit interrupted after 200 ms polls again for about 300. A spent limit passes 0, which
        // still looks once; a negative number would make poll wait without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int result = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (result > 0) return SocketWait::ready;  // POLLHUP/POLLERR: the next read or write tells
        if (result == 0) return SocketWait::timed_out;
        if (errno != EINTR) return SocketWait::failed;
    }
}

namespace {

// Must run before anything else can change errno. With `wait` set, EAGAIN counts as an error,
// since the caller did not ask for kWouldBlock.
long moved_or_error(ssize_t n, bool wait) {
    if (n >= 0) return static_cast<long>(n);
    if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return kWouldBlock;
    return -1;
}

}  // namespace

long receive_some(SocketHandle socket, char* buffer, std::size_t size, bool wait) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, wait ? 0 : MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR) return moved_or_error(n, wait);
    }
}

long send_some(SocketHandle socket, std::string_view first, std::string_view second, bool wait) {
    // Both pieces leave in one call, in order, without being joined first. The count covers them
    // together and may be short: with 10 and 100 bytes, a result of 30 means 20 bytes of `second`
    // went.
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE;
        // with it the call fails with EPIPE.
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (n >= 0 || errno != EINTR) return moved_or_error(n, wait);
    }
}

// The bytes stay queued for the next receive_some. A result of 0 covers both nothing waiting yet
// and a stream the peer has ended.
long peek_some(SocketHandle socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

bool socket_address(SocketHandle socket, bool peer, std::string& ip, int& port) {
    // Large enough for either address family; ss_family then tells which one was filled in. `ip`
    // and `port` keep their old values whenever the result is false.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return false;
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return false;
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

void close_socket(SocketHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace vantri::platform
