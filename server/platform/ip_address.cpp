/*
 * Tries the text as IPv4 first, then as IPv6, and yields the bytes in network order; text that is
 * neither gives nullopt.
 */
#include "platform/ip_address.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <string>

namespace vantri::platform {

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not guarantee.
    const std::string s(text);
    IpAddress address;
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        std::memcpy(address.bytes.data(), &v4, 4);
        return address;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        address.v6 = true;
        std::memcpy(address.bytes.data(), &v6, 16);
        return address;
    }
    return std::nullopt;
}

}  // namespace vantri::platform
