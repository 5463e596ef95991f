// Options of the server's listening socket: the address may be reused right after a
// restart (SO_REUSEADDR), but a port another socket holds cannot be shared (no
// SO_REUSEPORT), and programs the server starts do not inherit the socket.
#pragma once

namespace vantri::platform {

void set_listen_socket_options(int socket);

// Lets as many connections as the system allows wait to be accepted on a socket that
// already listens (a short queue makes a burst of clients retry for seconds).
void widen_listen_backlog(int socket);

}  // namespace vantri::platform
