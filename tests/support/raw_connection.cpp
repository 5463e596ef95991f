#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantri::test {

bool bind_source(int fd, const std::string& source) {
    if (source.empty()) return true;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &addr.sin_addr) != 1) return false;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

RawConnection::RawConnection(const std::string& source, int port, const std::string& server)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, server.c_str(), &to.sin_addr);
    connected_ = fd_ >= 0 && bind_source(fd_, source) &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawConnection::close_write() { ::shutdown(fd_, SHUT_WR); }

std::string RawConnection::read(std::chrono::milliseconds limit, bool& closed) {
    std::string all;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) return all;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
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
