// Options of the server's listening socket: the address may be reused right after a
// restart (SO_REUSEADDR), but a port another socket holds cannot be shared (no
// SO_REUSEPORT), and programs the server starts do not inherit the socket. On Windows,
// where SO_REUSEADDR would let another program bind the same port and take its
// connections, the socket asks for the port alone (SO_EXCLUSIVEADDRUSE).
#pragma once

#include "platform/stream_socket.h"

namespace vantri::platform {

void set_listen_socket_options(SocketHandle socket);

// Lets as many connections as the system allows wait to be accepted on a socket that
// already listens (a short queue makes a burst of clients retry for seconds).
void widen_listen_backlog(SocketHandle socket);

}  // namespace vantri::platform
