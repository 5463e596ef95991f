// Connected stream sockets as the HTTP layer's connection code uses them: waiting until
// one can be read or written within a time limit, reading and writing what is there,
// its peer's and its own address as text, and closing it. Calls interrupted by a signal
// are retried; none throws. On Windows the socket is kept in non-blocking mode and a call
// that waits waits for readiness first; Winsock is started once, before the first use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantri::platform {

#if defined(_WIN32)
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif

enum class SocketWait { ready, timed_out, failed };

// Waits until the socket can be read (or written, with `for_write`), the peer hung up,
// or `limit` passed. A limit of zero or less only looks.
SocketWait wait_socket(SocketHandle socket, bool for_write, std::chrono::milliseconds limit);

// What recv/send return: bytes moved, 0 when the peer closed (receive), -1 on error; with
// `wait` false, kWouldBlock instead of waiting when nothing can be moved at once.
// send_some sends `first` and then `second` in one call (either may be empty).
constexpr long kWouldBlock = -2;
long receive_some(SocketHandle socket, char* buffer, std::size_t size, bool wait = true);
long send_some(SocketHandle socket, std::string_view first, std::string_view second = {}, bool wait = true);

// Copies what has arrived and not been read yet, up to `size` bytes, without taking it
// and without waiting: 0 when nothing is there or the peer closed, -1 on error.
long peek_some(SocketHandle socket, char* buffer, std::size_t size);

// The numeric address and port of the peer (or of this end, with `peer` false); false
// when the system cannot tell.
bool socket_address(SocketHandle socket, bool peer, std::string& ip, int& port);

// Shuts the connection down both ways and releases the handle.
void close_socket(SocketHandle socket);

}  // namespace vantri::platform
