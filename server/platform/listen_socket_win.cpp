#include "platform/listen_socket.h"

#include <winsock2.h>
#include <windows.h>

namespace vantri::platform {

void set_listen_socket_options(SocketHandle socket) {
    BOOL yes = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

void widen_listen_backlog(SocketHandle socket) { ::listen(socket, SOMAXCONN); }

}  // namespace vantri::platform
