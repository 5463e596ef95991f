// Money, quantities and tax rates as exact integers, and their text forms.
// Money is int64 cents, a quantity is int64 × 10,000 (four decimals), a tax rate is int64
// basis points. Nothing here uses floating point. Parsers raise AppError "INVALID_INPUT"
// with the message the user sees; parse_decimal reports failure as an empty result.
// Every amount that enters the system (a JSON field, an imported cell, a line's price ×
// quantity) lies within ±kMoneyCeilingCents, so sums of many stay far from the int64
// edge; sums are still formed with checked_add / checked_sub, which refuse rather than
// wrap.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

// Ten trillion yuan: the largest magnitude an entered amount may have.
inline constexpr std::int64_t kMoneyCeilingCents = 1'000'000'000'000'000;

// The message of every amount refused for its size.
inline constexpr const char* kMoneyOutOfRange = "金额超出范围";

// |cents| ≤ kMoneyCeilingCents.
constexpr bool money_in_range(std::int64_t cents) {
    return cents >= -kMoneyCeilingCents && cents <= kMoneyCeilingCents;
}

// Returns cents when money_in_range, else raises "INVALID_INPUT" "金额超出范围".
std::int64_t require_money_in_range(std::int64_t cents);

// Raises "INVALID_INPUT" with `message`: the slow path of the two below.
[[noreturn]] void throw_out_of_range(std::string_view message);

// a + b, or AppError "INVALID_INPUT" with `message` when the sum leaves int64.
inline std::int64_t checked_add(std::int64_t a, std::int64_t b, std::string_view message = kMoneyOutOfRange) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw_out_of_range(message);
    return sum;
}

// a − b under the same guard.
inline std::int64_t checked_sub(std::int64_t a, std::int64_t b, std::string_view message = kMoneyOutOfRange) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) throw_out_of_range(message);
    return difference;
}

// "-" when negative, whole units, ".", two digits: -150 → "-1.50"; INT64_MIN included.
std::string format_cents(std::int64_t cents);

// Whole part, then "." and up to four digits without trailing zeros: 15000 → "1.5".
std::string format_qty(std::int64_t qty);

// Basis points as percent: 1300 → "13%", 650 → "6.5%", 1305 → "13.05%". A negative
// value gets a leading "-" before the magnitude.
std::string format_rate_percent(std::int64_t basis_points);

// The same function under the name the document print and exports use.
inline std::string format_cents_compact(std::int64_t hundredths) {
    return format_rate_percent(hundredths);
}

// qty × price_cents / 10,000 rounded to whole cents, halves away from zero. The product
// is formed in 128 bits; a result beyond the money ceiling raises "INVALID_INPUT"
// "金额超出范围".
std::int64_t line_amount_cents(std::int64_t qty, std::int64_t price_cents);

// Strict decimal: optional "-", 1–9 whole digits, optionally "." and 1..max_fraction_digits
// digits, nothing else; magnitude at most 1,000,000. Result scaled by 10,000.
std::optional<std::int64_t> parse_decimal(std::string_view text, int max_fraction_digits);

// A quantity field of a JSON body: a decimal string (up to four decimals, sign kept) or a
// non-negative JSON integer; scaled by 10,000.
std::int64_t parse_qty(const nlohmann::json& value);

// An amount typed in yuan ("12.5", " 1 000 ", "+3", ".05"): spaces and tabs are ignored,
// empty is 0, at most two decimals, never negative, at most the money ceiling. Result in
// cents.
std::int64_t parse_amount_cents(std::string_view text);

}  // namespace vantri
