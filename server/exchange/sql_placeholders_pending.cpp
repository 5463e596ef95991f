/*
 * Builds SQL placeholder lists: 3 gives "?, ?, ?", 0 an empty string.
 */
#include "exchange/sql_placeholders_pending.h"

namespace vantri {

std::string sql_placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

}  // namespace vantri
