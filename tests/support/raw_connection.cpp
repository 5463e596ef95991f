#include "support/raw_connection.h"

#include "support/test_sockets.h"

namespace vantri::test {

bool bind_source(std::intptr_t fd, const std::string& source) {
    if (source.empty()) return true;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &addr.sin_addr) != 1) return false;
    return bind_to(fd, addr);
}

RawConnection::RawConnection(const std::string& source, int port, const std::string& server)
    : fd_(open_tcp_socket()) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, server.c_str(), &to.sin_addr);
    connected_ = fd_ >= 0 && bind_source(fd_, source) &&
                 connect_to(fd_, to);
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close_test_socket(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = send_on(fd_, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawConnection::close_write() { shutdown_sending(fd_); }

std::string RawConnection::read(std::chrono::milliseconds limit, bool& closed) {
    std::string all;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (wait_readable(fd_, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) return all;
        char buffer[4096];
        const long n = receive_on(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            closed = true;
            return all;
        }
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> RawConnection::read_until_closed(std::chrono::milliseconds limit) {
    bool closed = false;
    std::string all = read(limit, closed);
    if (!closed) return std::nullopt;
    return all;
}

}  // namespace vantri::test
