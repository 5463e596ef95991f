// How master-data import cells read as values, one rule for items, suppliers and customers,
// and the text form exports write so that the values read back the same: yes/no cells
// (是/否, 启用/停用, 1/0, true/false in any ASCII case) and non-negative numbers with at most
// two decimals (tax rates in percent, amounts in yuan). Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

inline constexpr std::string_view kYesNoMessage = "应为 是/否、1/0、TRUE/FALSE 或 启用/停用";

// Exactly "是", "启用", "1" or "true" in any ASCII letter case.
bool is_yes_text(std::string_view text);
// Exactly "否", "停用", "0" or "false" in any ASCII letter case.
bool is_no_text(std::string_view text);

// What the exports write for a status: "是" enabled, "否" disabled.
std::string yes_no_text(bool enabled);

// White space (space, \t, \n, \v, \f, \r) around; between it digits, at most one ".", at
// least one digit before it and at most two after it; nothing else (no sign, grouping or
// percent sign). On success `out` = whole part × scale + the fraction padded to two digits
// × (scale / 100): with scale 100, "13.5" gives 1350 and "0.01" gives 1. False (and `out`
// untouched) for any other text or a value beyond 64 bits.
bool parse_two_decimals(std::string_view text, std::int64_t scale, std::int64_t& out);

// A count of hundredths as the whole part, "." and two digits: 1300 "13.00", 5 "0.05",
// -150 "-1.50".
std::string format_hundredths(std::int64_t hundredths);

}  // namespace vantri
