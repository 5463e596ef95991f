// How the cells of opening-balance sheets read as amounts (their dates are calendar dates,
// core/text/calendar.h). Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantri {

// Yuan with at most two decimals, blanks (space, tab, CR, LF) around: an optional "+" or
// "-", then digits with at most one "." anywhere ("5", ".5", "5.", "-120.5"); at least one
// digit. No grouping, currency sign or blank inside. On success `cents` holds the signed
// value; false (and `cents` untouched) for any other text or cents beyond 64 bits.
bool parse_opening_amount(std::string_view text, std::int64_t& cents);

}  // namespace vantri
