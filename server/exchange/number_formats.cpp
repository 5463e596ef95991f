/*
 * Turns the number cells of a workbook into the text or the day an import can use. A format comes
 * in as a built-in id or as a format code, and either way ends as a NumberFormat, which
 * shown_number applies to the stored text. serial_day takes no format, so the caller must already
 * know the cell holds a date. Both parse through stored_number and answer an empty string when
 * there is nothing to show; no state is kept between calls.
 */
#include "exchange/number_formats.h"

#include "core/text/calendar.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace vantri {

namespace {

constexpr double kLargestPlainWhole = 1e15;
constexpr std::size_t kMaxPaddedWidth = 30;

// The whole text must be one finite number: from_chars stops at the first character it cannot use,
// so "12abc" fails the end check, while "inf" and "nan", which it does parse, fail isfinite.
std::optional<double> stored_number(std::string_view stored) {
    double value = 0;
    const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    if (error != std::errc() || end != stored.data() + stored.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The date of a day number (days since 1970-01-01); empty outside the years 1900–9999.
std::string civil_date(std::int64_t days) {
    const CivilDay day = civil_day(days);
    if (day.year < 1900 || day.year > 9999) return {};
    return calendar_date_text(day);
}

// The first section of a format code with its literal parts (quoted runs, escaped and
// padding characters, bracketed colours and locales) left out.
std::string format_tokens(std::string_view code) {
    std::string tokens;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') break;
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            // An unclosed quote, like an unclosed bracket below, ends the scan, and the tokens
            // found so far stand.
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skips the character after the mark as well, so the d in "\d" or "_d" is not taken
            // for a day.
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else {
            tokens += c;
        }
    }
    return tokens;
}

}  // namespace

NumberFormat builtin_number_format(std::int64_t id) {
    if (id == 0 || id == 49) return {NumberForm::general, 0};
    if (id == 1) return {NumberForm::zero_padded, 1};
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return {NumberForm::date, 0};
    return {NumberForm::other, 0};
}

NumberFormat classify_format_code(std::string_view code) {
    const std::string tokens = format_tokens(code);
    std::string lower;
    for (const char c : tokens) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "general" || lower == "@") return {NumberForm::general, 0};
    // Tests the code itself, not its tokens: "No."0000 with the prefix in quotes also leaves the
    // tokens 0000, but it shows more than digits and must end as other. The length limit keeps
    // sign and digits within the 64 bytes of shown_number.
    if (!code.empty() && code.size() <= kMaxPaddedWidth && code.find_first_not_of('0') == std::string_view::npos) {
        return {NumberForm::zero_padded, static_cast<int>(code.size())};
    }
    // An m alone decides nothing, since it can mean months or minutes: "mm:ss" ends as other.
    if (lower.find_first_of("yd") != std::string::npos) return {NumberForm::date, 0};
    return {NumberForm::other, 0};
}

std::string shown_number(std::string_view stored, NumberFormat format) {
    const std::optional<double> value = stored_number(stored);
    if (!value) return {};
    char text[64];
    if (format.form == NumberForm::zero_padded) {
        const double whole = std::round(*value);
        if (std::fabs(whole) >= kLargestPlainWhole) return {};
        const long long digits = std::llabs(std::llround(whole));
        // The sign is written apart, so the width counts digits only: -34 in "0000" gives "-0034".
        // It is taken after rounding, so -0.4 shows as "0000" without a minus.
        std::snprintf(text, sizeof text, "%s%0*lld", whole < 0 ? "-" : "", format.width, digits);
        return text;
    }
    if (format.form != NumberForm::general) return {};
    if (std::trunc(*value) == *value && std::fabs(*value) < kLargestPlainWhole) {
        std::snprintf(text, sizeof text, "%lld", std::llround(*value));
        return text;
    }
    std::snprintf(text, sizeof text, "%.15G", *value);
    return text;
}

std::string serial_day(std::string_view stored, bool date1904) {
    const std::optional<double> value = stored_number(stored);
    // The upper bound keeps the cast below in range; the exact last day is left to the year check
    // in civil_date.
    if (!value || *value < (date1904 ? 0 : 1) || *value >= 3e6) return {};
    const auto serial = static_cast<std::int64_t>(std::floor(*value));
    // Days from 1970-01-01 to 1899-12-31 (serial 0 of 1900) and to 1904-01-01.
    constexpr std::int64_t k1900 = -25568;
    constexpr std::int64_t k1904 = -24107;
    if (date1904) return civil_date(k1904 + serial);
    // Serial 59 is 1900-02-28, and serial 61 counts as 60 days after 1899-12-31, which gives
    // 1900-03-01.
    if (serial == 60) return {};
    // Serials after the day that never was count one too many.
    return civil_date(k1900 + (serial < 60 ? serial : serial - 1));
}

}  // namespace vantri
