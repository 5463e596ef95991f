// Numeric IP addresses as the operating system reads them: a dotted IPv4 address or
// an IPv6 text form, turned into its bytes. Host names are not resolved.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vantri::platform {

struct IpAddress {
    bool v6 = false;
    std::array<unsigned char, 16> bytes{};  // IPv4 uses the first four
};

std::optional<IpAddress> parse_ip_address(std::string_view text);

}  // namespace vantri::platform
