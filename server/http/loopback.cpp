#include "http/loopback.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <string>

namespace vantri {

bool is_loopback_address(std::string_view address) {
    if (address.empty()) return false;
    const std::string text(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_LOOPBACK);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    static constexpr std::array<unsigned char, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<unsigned char, 16> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    return std::memcmp(v6.s6_addr, kLoopback.data(), 16) == 0 || std::memcmp(v6.s6_addr, kMapped.data(), 16) == 0;
}

}  // namespace vantri
