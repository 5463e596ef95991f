// The listening socket on Windows takes its port alone: another socket cannot bind the
// same address, not even one that asks to reuse it.
#include "platform/listen_socket.h"

#include <gtest/gtest.h>

#include <winsock2.h>

TEST(WindowsListenSocket, ASecondBindIsRefusedEvenWithAddressReuse) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET first = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(first, INVALID_SOCKET);
    vantri::platform::set_listen_socket_options(first);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(first, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(first, 4), 0);
    vantri::platform::widen_listen_backlog(first);

    for (const bool reuse : {false, true}) {
        const SOCKET second = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL yes = TRUE;
        if (reuse) setsockopt(second, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        EXPECT_NE(bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "reuse " << reuse;
        // In use, or (asking to reuse a port held exclusively) access denied.
        const int error = WSAGetLastError();
        EXPECT_TRUE(error == WSAEADDRINUSE || error == WSAEACCES) << "reuse " << reuse << ": error " << error;
        closesocket(second);
    }
    closesocket(first);
    WSACleanup();
}
