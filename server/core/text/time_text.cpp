/*
 * Formats clock times as text, local or UTC, and builds SQL time modifiers. The local functions
 * share local_time_text, which takes the current time unless given one; utc_text works out its
 * fields with std::chrono and needs no time zone lookup.
 */
#include "core/text/time_text.h"

#include "platform/local_time.h"

#include <cstdio>
#include <ctime>

namespace vantri {

namespace {

std::string local_time_text(const char* format, std::time_t at = std::time(nullptr)) {
    const std::tm local = platform::local_time(at);
    char buf[32];
    // strftime returns the length without the terminator; with a four-digit year the longer format
    // used here needs 19 characters.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

}  // namespace

std::string now_text() { return local_time_text("%Y-%m-%d %H:%M:%S"); }

std::string today_text() { return local_time_text("%Y-%m-%d"); }

std::string local_text(std::chrono::system_clock::time_point at) {
    return local_time_text("%Y-%m-%d %H:%M:%S", std::chrono::system_clock::to_time_t(at));
}

std::string time_shift(int amount, std::string_view unit) {
    // Appended piece by piece: g++ 12 warns (-Wrestrict) about a chain of operator+ here.
    std::string text = amount < 0 ? "" : "+";
    // std::to_string supplies the minus itself, so only the plus is added above.
    text += std::to_string(amount);
    text += ' ';
    text += unit;
    return text;
}

std::string utc_text(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // Rounds down, not toward zero: half a second before 1970 gives 1969-12-31 23:59:59, and the
    // time of day stays non-negative.
    const auto secs = floor<seconds>(at);
    const auto day = floor<days>(secs);
    const year_month_day date{day};
    const hh_mm_ss time{secs - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buf;
}

}  // namespace vantri
