// The few socket calls the tests make on their own connections, alike on Linux and on
// Windows (Winsock, started by the HTTP library the support code links): a socket is an
// integer wide enough for either system's handle, -1 when there is none.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vantri::test {

using TestSocket = std::intptr_t;

inline TestSocket open_tcp_socket() {
#ifdef _WIN32
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? -1 : static_cast<TestSocket>(s);
#else
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

inline void close_test_socket(TestSocket s) {
#ifdef _WIN32
    ::closesocket(static_cast<SOCKET>(s));
#else
    ::close(static_cast<int>(s));
#endif
}

inline bool bind_to(TestSocket s, const sockaddr_in& addr) {
#ifdef _WIN32
    return ::bind(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
#else
    return ::bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
#endif
}

inline bool connect_to(TestSocket s, const sockaddr_in& addr) {
#ifdef _WIN32
    return ::connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
#else
    return ::connect(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
#endif
}

// Sends what it can; a closed peer gives an error, never a signal.
inline long send_on(TestSocket s, const char* data, std::size_t size) {
#ifdef _WIN32
    return ::send(static_cast<SOCKET>(s), data, static_cast<int>(size), 0);
#else
    return ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
#endif
}

inline long receive_on(TestSocket s, char* buffer, std::size_t size) {
#ifdef _WIN32
    return ::recv(static_cast<SOCKET>(s), buffer, static_cast<int>(size), 0);
#else
    return ::recv(static_cast<int>(s), buffer, size, 0);
#endif
}

inline void shutdown_sending(TestSocket s) {
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(s), SD_SEND);
#else
    ::shutdown(static_cast<int>(s), SHUT_WR);
#endif
}

// Waits up to timeout_ms for something to read (or the peer's end): the count of ready
// sockets, 0 on time-out, below 0 on error.
inline int wait_readable(TestSocket s, int timeout_ms) {
#ifdef _WIN32
    WSAPOLLFD entry{static_cast<SOCKET>(s), POLLIN, 0};
    return ::WSAPoll(&entry, 1, timeout_ms);
#else
    pollfd entry{static_cast<int>(s), POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms);
#endif
}

}  // namespace vantri::test
