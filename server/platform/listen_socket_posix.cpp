/*
 * Applies the POSIX socket options; address reuse has to be set before bind to help it, while the
 * backlog is widened by a repeated listen.
 */
#include "platform/listen_socket.h"

#include <fcntl.h>
#include <sys/socket.h>

namespace vantri::platform {

void set_listen_socket_options(SocketHandle socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
}

void widen_listen_backlog(SocketHandle socket) { ::listen(socket, SOMAXCONN); }

}  // namespace vantri::platform
