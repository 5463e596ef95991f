/*
 * Parses the text and compares the address bytes, so the result does not depend on how the address
 * was spelled.
 */
#include "http/loopback.h"

#include "platform/ip_address.h"

namespace vantri {

bool is_loopback_address(std::string_view address) {
    if (address.empty()) return false;
    const auto ip = platform::parse_ip_address(address);
    if (!ip) return false;
    static constexpr std::array<unsigned char, 16> kV4{127, 0, 0, 1};
    static constexpr std::array<unsigned char, 16> kV6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<unsigned char, 16> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    // The v6 flag must choose the constants: the IPv6 address 7f00:1:: has the same sixteen bytes
    // as kV4.
    return ip->v6 ? (ip->bytes == kV6 || ip->bytes == kMapped) : ip->bytes == kV4;
}

}  // namespace vantri
