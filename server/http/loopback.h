// Whether a peer address is this machine: exactly 127.0.0.1, ::1 or the
// IPv4-mapped ::ffff:127.0.0.1. Other 127.x.y.z addresses and anything that does
// not parse as an address are not.
#pragma once

#include <string_view>

namespace vantri {

bool is_loopback_address(std::string_view address);

}  // namespace vantri
