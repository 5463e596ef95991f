// Reading plain ASCII text the way the C library does in its "C" locale, one rule for
// every caller: case folding, trimming and the integer at the start of a text.
// Only ASCII bytes are ever matched; every other byte, UTF-8 included, is kept as it is.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

// Only the letters A–Z change.
inline std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// True when the text is one or more of the digits 0–9 and nothing else.
inline bool ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The white space of isspace in the "C" locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// The text without the `blanks` characters at its start, its end, or both. A text of
// blanks only gives an empty view.
std::string_view trim_front(std::string_view text, std::string_view blanks = kAsciiSpace);
std::string_view trim_back(std::string_view text, std::string_view blanks = kAsciiSpace);
std::string_view trim(std::string_view text, std::string_view blanks = kAsciiSpace);

// The integer at the start of a text as strtol reads it in base 10: white space
// (kAsciiSpace) skipped, an optional "+" or "-", then the decimal digits up to the first
// other character. All the digits are read even past an overflow.
struct LeadingInteger {
    bool negative = false;
    std::uint64_t magnitude = 0;  // the digits' value; 0 without digits or on overflow
    bool overflow = false;        // the digits' value does not fit in 64 unsigned bits
    std::size_t digits = 0;       // 0: the text does not start with a number
    std::size_t end = 0;          // offset just past the last digit; 0 without digits
};
LeadingInteger scan_leading_integer(std::string_view text);

// What may follow the number: anything, or nothing at all.
enum class AfterNumber { anything, nothing };

// The leading integer when there is one and it fits in Int (a sign, digits and nothing
// else is no number); with AfterNumber::nothing, also only when the number ends the text.
template <std::signed_integral Int>
std::optional<Int> leading_integer(std::string_view text, AfterNumber after = AfterNumber::anything) {
    const LeadingInteger n = scan_leading_integer(text);
    if (n.digits == 0 || n.overflow) return std::nullopt;
    if (after == AfterNumber::nothing && n.end != text.size()) return std::nullopt;
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    if (!n.negative) {
        if (n.magnitude > largest) return std::nullopt;
        return static_cast<Int>(n.magnitude);
    }
    if (n.magnitude == 0) return Int{0};
    if (n.magnitude - 1 > largest) return std::nullopt;
    return static_cast<Int>(-static_cast<Int>(n.magnitude - 1) - 1);
}

}  // namespace vantri
