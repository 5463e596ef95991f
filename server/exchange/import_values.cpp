/*
 * Reads the yes/no and decimal cells of an import and writes their export form. Numbers are parsed
 * digit by digit in integers, so no floating-point rounding enters, and every step that could
 * overflow is checked.
 */
#include "exchange/import_values.h"

#include "core/money.h"
#include "core/text/ascii_text.h"

namespace vantri {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_white(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }

}  // namespace

bool is_yes_text(std::string_view text) {
    return text == "是" || text == "启用" || text == "1" || ascii_lower(std::string(text)) == "true";
}

bool is_no_text(std::string_view text) {
    return text == "否" || text == "停用" || text == "0" || ascii_lower(std::string(text)) == "false";
}

std::string yes_no_text(bool enabled) { return enabled ? "是" : "否"; }

bool parse_two_decimals(std::string_view text, std::int64_t scale, std::int64_t& out) {
    std::size_t i = 0;
    while (i < text.size() && is_white(text[i])) ++i;
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int whole_digits = 0;
    int fraction_digits = 0;
    bool point = false;
    // Stops at the first white space after the number; the loop after it accepts only more white
    // space, so "1 2" fails.
    for (; i < text.size() && !is_white(text[i]); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point) return false;
            point = true;
        } else if (!is_digit(c)) {
            return false;
        } else if (point) {
            if (++fraction_digits > 2) return false;
            fraction = fraction * 10 + (c - '0');
        } else {
            ++whole_digits;
            if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, c - '0', &whole)) {
                return false;
            }
        }
    }
    for (; i < text.size(); ++i) {
        if (!is_white(text[i])) return false;
    }
    // Refuses blank text, "." and ".5", while "5." passes as 5.
    if (whole_digits == 0) return false;
    // A single decimal digit means tenths: "0.5" has read 5 and becomes 50, otherwise it would
    // equal "0.05".
    if (fraction_digits == 1) fraction *= 10;
    std::int64_t value = 0;
    std::int64_t fraction_value = 0;
    // The fraction is in hundredths, so scale must be a multiple of 100 to stay exact: "2.25" at
    // scale 1000 gives 2000 + 25 × 10 = 2250.
    if (__builtin_mul_overflow(whole, scale, &value) ||
        __builtin_mul_overflow(fraction, scale / 100, &fraction_value) ||
        __builtin_add_overflow(value, fraction_value, &value)) {
        return false;
    }
    // The only assignment to out, reached after every check, so a failed parse leaves the caller's
    // value alone.
    out = value;
    return true;
}

std::string format_hundredths(std::int64_t hundredths) { return format_cents(hundredths); }

}  // namespace vantri
