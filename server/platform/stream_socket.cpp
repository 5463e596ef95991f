/*
 * Wraps the POSIX socket calls so that callers get plain results instead of errno handling.
 * Waiting, reading, writing and peeking each loop on EINTR, so a signal is never reported as a
 * socket error. Only the wait has a time limit.
 */
#include "platform/stream_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantri::platform {

SocketWait wait_socket(SocketHandle socket, bool for_write, std::chrono::milliseconds limit) {
    pollfd entry{socket, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    // Fixed once, outside the loop, so repeated signals cannot stretch the wait: a 250 ms limit
    // interrupted after 100 ms goes on for about 150.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Poll treats a negative timeout as endless, so a passed deadline must become 0, which
        // still looks once.
        const int result = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (result > 0) return SocketWait::ready;  // POLLHUP/POLLERR: the next read or write tells
        if (result == 0) return SocketWait::timed_out;
        if (errno != EINTR) return SocketWait::failed;
    }
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, 0);
        if (n >= 0 || errno != EINTR) return n < 0 ? -1 : static_cast<long>(n);
    }
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        // Fewer bytes than asked may be sent, so the caller has to continue from the returned
        // count.
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) return n < 0 ? -1 : static_cast<long>(n);
    }
}

long peek_some(SocketHandle socket, char* buffer, std::size_t size) {
    for (;;) {
        // MSG_PEEK leaves the bytes for the next receive, and MSG_DONTWAIT keeps this call from
        // blocking even on a blocking socket.
        const ssize_t n = ::recv(socket, buffer, size, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

// Both outputs are written only on success; a false return leaves ip and port as they were.
// Address families other than IPv4 and IPv6 give false.
bool socket_address(SocketHandle socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) return false;
    // Sized for the longest IPv6 text, which leaves room for IPv4 as well.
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

// Shutdown acts on the connection itself, so it ends even if another descriptor still refers to
// the socket. The handle must not be used afterwards, as the system may reuse its number.
void close_socket(SocketHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace vantri::platform
