/*
 * Converts between calendar dates and day numbers by integer arithmetic, and checks and prints
 * date text. For real dates day_number and civil_day are inverses: both split time into 400-year
 * eras, whose length in days is constant, and start the year in March. is_calendar_date relies on
 * days_in_month for the month and leap-year rules.
 */
#include "core/text/calendar.h"

#include <array>
#include <cstdio>

namespace vantri {

namespace {

constexpr std::int64_t kDaysPer400Years = 146097;
// Day number of 0000-03-01, where the reckoning below starts its eras.
constexpr std::int64_t kEraStart = 719468;

// Years begin on 1 March in this reckoning, so the leap day closes the year.
int march_based_month(int month) { return month > 2 ? month - 3 : month + 9; }

}  // namespace

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
    constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::int64_t day_number(std::int64_t year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: year -1 falls in era -1
    // as year 399, which keeps year_of_era within 0–399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    // Five months from March hold 153 days, and the rounding spreads them: April (1) starts at day
    // 31, May (2) at day 61.
    const std::int64_t day_of_year = (153 * march_based_month(month) + 2) / 5;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * kDaysPer400Years + day_of_era - kEraStart + day - 1;
}

CivilDay civil_day(std::int64_t number) {
    const std::int64_t days = number + kEraStart;
    const std::int64_t era = (days >= 0 ? days : days - (kDaysPer400Years - 1)) / kDaysPer400Years;
    const std::int64_t day_of_era = days - era * kDaysPer400Years;
    // The corrections take out leap days before the division by 365. Day 1460, the first leap day
    // of an era, gives 1459 / 365 = 3 and so stays in year 3.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_calendar_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int value[3] = {0, 0, 0};
    constexpr std::array<std::size_t, 8> kDigits{0, 1, 2, 3, 5, 6, 8, 9};
    for (const std::size_t i : kDigits) {
        if (text[i] < '0' || text[i] > '9') return false;
        int& part = value[i < 4 ? 0 : i < 7 ? 1 : 2];
        part = part * 10 + (text[i] - '0');
    }
    const auto [year, month, day] = value;
    // Month 13 needs no test of its own, because days_in_month gives 0 and no day from 1 up
    // passes.
    return year >= 1 && day >= 1 && day <= days_in_month(year, month);
}

std::string calendar_date_text(const CivilDay& day) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(day.year), day.month, day.day);
    return text;
}

}  // namespace vantri
