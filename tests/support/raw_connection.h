// RawConnection: a plain TCP connection to a server under test, optionally from a chosen
// loopback source address (every 127.0.0.0/8 address is this machine, so each plays
// another peer), for what a well-behaved client never does: half-sent requests, bytes
// trickled one at a time, connections held open, bytes the HTTP library would not write.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantri::test {

// Binds a socket that is about to connect to the IPv4 source address (none when empty).
// `fd` holds a socket of either system (see support/test_sockets.h).
bool bind_source(std::intptr_t fd, const std::string& source);

class RawConnection {
public:
    // `source` empty: the system chooses the sending address.
    RawConnection(const std::string& source, int port, const std::string& server = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // False when not all bytes could be sent (the server closed the connection).
    bool send(std::string_view bytes);
    // Shuts the sending side: the server reads the end of the request.
    void close_write();
    // Everything the server sends until it closes or `limit` passes; `closed` tells which.
    std::string read(std::chrono::milliseconds limit, bool& closed);
    // Everything the server sends until it closes; nothing when `limit` passes first.
    std::optional<std::string> read_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    std::intptr_t fd_;
    bool connected_ = false;
};

}  // namespace vantri::test
