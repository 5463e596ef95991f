// Days of the proleptic Gregorian calendar, the one reckoning behind every date the server
// reads or writes: business dates of documents, settlements and opening balances
// ("YYYY-MM-DD"), the day numbers of spreadsheet cells and the times of update manifests.
// A day is counted from 1970-01-01 (day 0; earlier days are negative). Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

struct CivilDay {
    std::int64_t year;
    int month;  // 1–12
    int day;    // 1–31
};

bool is_leap_year(std::int64_t year);
// 28 to 31; 0 for a month outside 1–12.
int days_in_month(std::int64_t year, int month);

// The day number of year-month-day with month 1–12. A day beyond the month's length
// counts on into the following month (February 30 is the day after February 28 + 2).
std::int64_t day_number(std::int64_t year, int month, int day);
CivilDay civil_day(std::int64_t day_number);

// "YYYY-MM-DD" in ASCII digits naming a day that exists (years 0001–9999): month 01–12,
// day 01 to the month's length, 29 February only in a leap year.
bool is_calendar_date(std::string_view text);
// The "YYYY-MM-DD" text of a day with a year of 0–9999.
std::string calendar_date_text(const CivilDay& day);

}  // namespace vantri
