// The one calendar behind every date: which texts name a day that exists, and the day
// numbers that spreadsheet serials and manifest times are counted in.
#include "core/text/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vantri {
namespace {

TEST(CalendarDate, OnlyDaysThatExistInTheIsoFormPass) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2025-03-07", true},  {"2024-02-29", true},  {"2000-02-29", true},  {"2025-12-31", true},
        {"0001-01-01", true},  {"9999-12-31", true},  {"2024-01-31", true},  {"2025-04-30", true},
        {"2025-02-29", false}, {"1900-02-29", false}, {"2025-02-30", false}, {"2025-02-31", false},
        {"2024-02-30", false}, {"2025-04-31", false}, {"2025-13-45", false}, {"2024-13-01", false},
        {"2025-00-10", false}, {"2025-01-00", false}, {"2024-01-32", false}, {"0000-01-01", false},
        {"0000-12-01", false}, {"2025/03/07", false}, {"ab-cd-efgh", false}, {"2025-3-7", false},
        {"2024-01-1", false},  {"20250307", false},   {"45322", false},      {"2025-03-07 ", false},
        {" 2024-01-31", false}, {"2025-03'07", false}, {"2024-0a-31", false}, {"２０２５-03-07", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_calendar_date(c.text), c.ok) << c.text;
}

TEST(CalendarDays, CountFrom1970AndReadBackAsTheSameDay) {
    struct Case {
        std::int64_t year;
        int month;
        int day;
        std::int64_t number;
    } cases[] = {
        {1970, 1, 1, 0},        {2000, 3, 1, 11017},    {1899, 12, 31, -25568}, {1904, 1, 1, -24107},
        {2024, 2, 29, 19782},   {1600, 2, 29, -135081}, {1, 1, 1, -719162},     {9999, 12, 31, 2932896},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_number(c.year, c.month, c.day), c.number) << c.year << "-" << c.month << "-" << c.day;
        const CivilDay day = civil_day(c.number);
        EXPECT_EQ(day.year, c.year) << c.number;
        EXPECT_EQ(day.month, c.month) << c.number;
        EXPECT_EQ(day.day, c.day) << c.number;
    }
    // Every day of four centuries reads back as itself and its text is a calendar date; the
    // next day is the next number.
    for (std::int64_t n = day_number(1900, 1, 1); n <= day_number(2300, 12, 31); ++n) {
        const CivilDay day = civil_day(n);
        ASSERT_EQ(day_number(day.year, day.month, day.day), n);
        ASSERT_TRUE(is_calendar_date(calendar_date_text(day))) << calendar_date_text(day);
        ASSERT_LE(day.day, days_in_month(day.year, day.month));
    }
    // A day beyond its month counts on into the next one.
    EXPECT_EQ(day_number(2026, 2, 30), day_number(2026, 3, 2));
    EXPECT_EQ(day_number(2024, 2, 31), day_number(2024, 3, 2));
    EXPECT_EQ(calendar_date_text({2024, 2, 29}), "2024-02-29");
    EXPECT_EQ(calendar_date_text({5, 1, 9}), "0005-01-09");
}

TEST(CalendarMonths, HaveTheirLengthsWithLeapYearsByTheGregorianRule) {
    EXPECT_EQ(days_in_month(2025, 2), 28);
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(1900, 2), 28);
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(2025, 4), 30);
    EXPECT_EQ(days_in_month(2025, 12), 31);
    EXPECT_EQ(days_in_month(2025, 0), 0);
    EXPECT_EQ(days_in_month(2025, 13), 0);
}

}  // namespace
}  // namespace vantri
