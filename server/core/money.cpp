/*
 * Converts between scaled integers and text and multiplies quantity by price, all by integer
 * arithmetic. Formatters split the magnitude into whole part and remainder by the scale and put
 * the sign in front. Parsers walk the characters themselves and bound the value before it is
 * scaled or as it grows, so no step overflows. Failures are raised through invalid, except in
 * parse_decimal, whose empty result parse_qty turns into an error.
 */
#include "core/money.h"

#include "core/app_error.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

namespace vantri {

namespace {

constexpr std::int64_t kQtyScale = 10'000;

__extension__ typedef __int128 Int128;  // g++'s 128-bit integer, for products of two int64

std::uint64_t magnitude(std::int64_t v) {
    // Negating in unsigned arithmetic gives INT64_MIN a magnitude too.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Appends "." and `fraction` written with `width` digits, trailing zeros removed;
// nothing when the fraction is 0.
void append_stripped_fraction(std::string& out, std::uint64_t fraction, int width) {
    if (fraction == 0) return;
    char buf[8];
    // Zero padding keeps the zeros right after the point: fraction 5 at width 2 becomes "05", so
    // 1305 basis points print as 13.05%. The buffer allows a width of at most 7.
    std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(fraction));
    std::string_view digits(buf);
    // A non-zero fraction has a non-zero digit, so the search finds one: "0500" is cut to "05".
    digits.remove_suffix(digits.size() - (digits.find_last_not_of('0') + 1));
    out += '.';
    out += digits;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void invalid(std::string message) {
    throw AppError("INVALID_INPUT", std::move(message));
}

}  // namespace

std::int64_t require_money_in_range(std::int64_t cents) {
    if (!money_in_range(cents)) invalid(kMoneyOutOfRange);
    return cents;
}

void throw_out_of_range(std::string_view message) { invalid(std::string(message)); }

std::string format_cents(std::int64_t cents) {
    std::uint64_t m = magnitude(cents);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", cents < 0 ? "-" : "",
                  static_cast<unsigned long long>(m / 100),
                  static_cast<unsigned long long>(m % 100));
    return buf;
}

std::string format_qty(std::int64_t qty) {
    std::uint64_t m = magnitude(qty);
    std::string out = qty < 0 ? "-" : "";
    out += std::to_string(m / kQtyScale);
    append_stripped_fraction(out, m % kQtyScale, 4);
    return out;
}

std::string format_rate_percent(std::int64_t basis_points) {
    std::uint64_t m = magnitude(basis_points);
    std::string out = basis_points < 0 ? "-" : "";
    out += std::to_string(m / 100);
    append_stripped_fraction(out, m % 100, 2);
    out += '%';
    return out;
}

std::int64_t line_amount_cents(std::int64_t qty, std::int64_t price_cents) {
    Int128 p = static_cast<Int128>(qty) * price_cents;
    // Integer division drops the remainder, so half the scale is added to the magnitude first:
    // 15000 gives 20000 / 10000 = 2, and -15000 gives -2.
    Int128 amount = p >= 0 ? (p + 5000) / kQtyScale : -((5000 - p) / kQtyScale);
    // Compared while still 128 bits wide; after the cast an oversized amount could look valid.
    if (amount > kMoneyCeilingCents || amount < -kMoneyCeilingCents) invalid(kMoneyOutOfRange);
    return static_cast<std::int64_t>(amount);
}

std::optional<std::int64_t> parse_decimal(std::string_view text, int max_fraction_digits) {
    if (text.empty() || max_fraction_digits < 0 || max_fraction_digits > 4) return std::nullopt;
    std::size_t i = 0;
    bool negative = text[0] == '-';
    if (negative) ++i;

    std::int64_t whole = 0;
    std::size_t whole_start = i;
    while (i < text.size() && is_digit(text[i])) {
        // Refuses a tenth whole digit, leading zeros included, so whole × 10,000 fits in int64.
        if (i - whole_start == 9) return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
        ++i;
    }
    // Text without a whole digit, such as "-" or ".5", ends here.
    if (i == whole_start) return std::nullopt;

    std::int64_t fraction = 0;
    int fraction_digits = 0;
    if (i < text.size()) {
        if (text[i] != '.') return std::nullopt;
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            if (++fraction_digits > max_fraction_digits) return std::nullopt;
            fraction = fraction * 10 + (text[i] - '0');
            ++i;
        }
        if (fraction_digits == 0 || i != text.size()) return std::nullopt;
    }
    // Pads to four decimals whatever max_fraction_digits is: "1.5" has fraction 5, which becomes
    // 5000, for a value of 15000.
    for (int d = fraction_digits; d < 4; ++d) fraction *= 10;

    std::int64_t value = whole * kQtyScale + fraction;
    if (value > 1'000'000 * kQtyScale) return std::nullopt;
    return negative ? -value : value;
}

std::int64_t parse_qty(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (auto qty = parse_decimal(text, 4)) return *qty;
        invalid("数量格式不正确，最多 4 位小数：" + text);
    }
    if (value.is_number_integer()) {
        constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max() / kQtyScale;
        std::uint64_t units;
        // Unsigned JSON integers can exceed INT64_MAX, so they are read as uint64 and reach the
        // range check without turning negative.
        if (value.is_number_unsigned()) {
            units = value.get<std::uint64_t>();
        } else {
            std::int64_t v = value.get<std::int64_t>();
            if (v < 0) invalid("数量不能为负数");
            units = static_cast<std::uint64_t>(v);
        }
        if (units > kLargest) invalid("数量超出范围");
        return static_cast<std::int64_t>(units) * kQtyScale;
    }
    invalid("数量请使用十进制字符串，例如 \"1.25\"");
}

std::int64_t parse_amount_cents(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t') s += c;
    }
    if (s.empty()) return 0;

    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        ++i;
    }
    std::string_view whole, fraction;
    std::size_t point = std::string_view::npos;
    for (std::size_t j = i; j < s.size(); ++j) {
        // Only the first point is taken as the separator; a second one falls through to the digit
        // test and is refused.
        if (s[j] == '.' && point == std::string_view::npos) {
            point = j;
        } else if (!is_digit(s[j])) {
            invalid("金额格式不正确: " + std::string(text));
        }
    }
    std::string_view body(s);
    if (point == std::string_view::npos) {
        whole = body.substr(i);
    } else {
        whole = body.substr(i, point - i);
        fraction = body.substr(point + 1);
    }
    if (whole.empty() && fraction.empty()) invalid("金额格式不正确: " + std::string(text));
    if (fraction.size() > 2) invalid("金额最多两位小数: " + std::string(text));
    // Tested after the format, so malformed text gets the format message even with a minus sign;
    // "-0" is refused too.
    if (negative) invalid("金额不能为负数: " + std::string(text));

    // Joins both parts into one string of cents: "12.5" becomes "1250", and ".05" becomes "005",
    // which is 5.
    std::string digits(whole.empty() ? "0" : whole);
    digits += fraction;
    digits.append(2 - fraction.size(), '0');
    std::int64_t cents = 0;
    for (char c : digits) {
        int d = c - '0';
        // Tests before multiplying, so cents × 10 + d never passes the ceiling; an amount exactly
        // at the ceiling is accepted.
        if (cents > (kMoneyCeilingCents - d) / 10) invalid(std::string(kMoneyOutOfRange) + ": " + std::string(text));
        cents = cents * 10 + d;
    }
    return cents;
}

}  // namespace vantri
