// Stand-in until the report helpers land: n question marks joined by ", ".
#pragma once

#include <cstddef>
#include <string>

namespace vantri {

std::string sql_placeholders(std::size_t n);

}  // namespace vantri
