/*
 * Turns the text of an amount cell into signed cents with integer arithmetic only, so no rounding
 * or floating-point error can enter.
 */
#include "exchange/opening_values.h"

#include <string_view>

namespace vantri {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits as a non-negative number; false when it does not fit 64 bits.
bool digits_value(std::string_view digits, std::int64_t& value) {
    value = 0;
    for (const char c : digits) {
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

bool parse_opening_amount(std::string_view text, std::int64_t& cents) {
    std::string_view rest = trim_blanks(text);
    if (rest.empty()) return false;
    const bool negative = rest.front() == '-';
    if (negative || rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return false;
    const auto point = rest.find('.');
    // Without a point, find gives npos and substr takes all the rest as the whole part.
    const std::string_view whole = rest.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    for (const std::string_view part : {whole, fraction}) {
        for (const char c : part) {
            if (!is_digit(c)) return false;
        }
    }
    // Either side of the point may be empty, but not both, which refuses a lone ".".
    if (whole.empty() && fraction.empty()) return false;
    if (fraction.size() > 2) return false;
    std::int64_t whole_value = 0;
    std::int64_t fraction_value = 0;
    if (!digits_value(whole, whole_value) || !digits_value(fraction, fraction_value)) return false;
    // One digit after the point means tenths: "-120.5" gives 120 and 5, which becomes 50, so value
    // is 12050 and cents -12050. In "5.05" the two digits already read as 5 cents.
    if (fraction.size() == 1) fraction_value *= 10;
    std::int64_t value = 0;
    if (__builtin_mul_overflow(whole_value, 100, &value) || __builtin_add_overflow(value, fraction_value, &value)) {
        return false;
    }
    // value is never negative here, so negating it cannot overflow.
    cents = negative ? -value : value;
    return true;
}

}  // namespace vantri
