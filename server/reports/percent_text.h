// A share as the reports and their prints show it: part / base in per cent with one
// decimal, rounded half up on the magnitudes ("33.3%", "-12.5%"), or "—" when the base
// is 0.
#pragma once

#include <cstdint>
#include <string>

namespace vantri {

std::string percent_text(std::int64_t base, std::int64_t part);

}  // namespace vantri
