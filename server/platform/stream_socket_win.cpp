#include "platform/stream_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace vantri::platform {

namespace {

// Winsock is started once for the process and left running until it ends.
void start_winsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

const bool winsock_started_at_load = (start_winsock(), true);

bool make_non_blocking(SocketHandle socket) {
    u_long yes = 1;
    return ::ioctlsocket(socket, FIONBIO, &yes) == 0;
}

// select() on one socket; a negative limit waits without one.
SocketWait select_one(SocketHandle socket, bool for_write, long limit_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval limit{limit_ms / 1000, (limit_ms % 1000) * 1000};
    const int result = ::select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &failed,
                                limit_ms < 0 ? nullptr : &limit);
    if (result > 0) return SocketWait::ready;  // a failed socket: the next read or write tells
    if (result == 0) return SocketWait::timed_out;
    return SocketWait::failed;
}

// Runs one non-blocking call; when it would block, waits (with `wait`) until the socket
// is ready and tries again, or answers kWouldBlock.
template <typename Call>
long moved(SocketHandle socket, bool for_write, bool wait, Call call) {
    if (!make_non_blocking(socket)) return -1;
    for (;;) {
        const long n = call();
        if (n >= 0) return n;
        const int error = WSAGetLastError();
        if (error == WSAEINTR) continue;
        if (error != WSAEWOULDBLOCK) return -1;
        if (!wait) return kWouldBlock;
        if (select_one(socket, for_write, -1) == SocketWait::failed) return -1;
    }
}

}  // namespace

SocketWait wait_socket(SocketHandle socket, bool for_write, std::chrono::milliseconds limit) {
    const long left = limit.count() > 0 ? static_cast<long>(limit.count()) : 0;
    return select_one(socket, for_write, left);
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size, bool wait) {
    const int length = static_cast<int>(size > INT_MAX ? INT_MAX : size);
    return moved(socket, false, wait, [&] { return static_cast<long>(::recv(socket, buffer, length, 0)); });
}

long send_some(SocketHandle socket, std::string_view first, std::string_view second, bool wait) {
    WSABUF parts[2] = {{static_cast<ULONG>(first.size()), const_cast<char*>(first.data())},
                       {static_cast<ULONG>(second.size()), const_cast<char*>(second.data())}};
    return moved(socket, true, wait, [&] {
        DWORD sent = 0;
        return ::WSASend(socket, parts, 2, &sent, 0, nullptr, nullptr) == 0 ? static_cast<long>(sent) : -1L;
    });
}

long peek_some(SocketHandle socket, char* buffer, std::size_t size) {
    const int length = static_cast<int>(size > INT_MAX ? INT_MAX : size);
    const long n = moved(socket, false, false, [&] { return static_cast<long>(::recv(socket, buffer, length, MSG_PEEK)); });
    return n == kWouldBlock ? 0 : n;
}

bool socket_address(SocketHandle socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    int length = sizeof address;
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return false;
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return false;
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

void close_socket(SocketHandle socket) {
    ::shutdown(socket, SD_BOTH);
    ::closesocket(socket);
}

}  // namespace vantri::platform
