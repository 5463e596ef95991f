// How number cells show: which formats are dates or zero-padded, the days of serial dates
// in both date systems around the day that never was, and numbers under General.
#include "exchange/number_formats.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantri;

TEST(NumberFormats, FormatCodesAndBuiltInIdsAreSortedByWhatTheyShow) {
    // A letter counts only outside quotes and brackets: "day" in quotes before a 0 is plain text,
    // and the [$-409] prefix does not hide the d-mmm-yy behind it. An m beside h and s means
    // minutes, so h:mm:ss is no date, while m/d is one even without a year.
    const std::pair<const char*, NumberForm> codes[] = {
        {"General", NumberForm::general},       {"@", NumberForm::general},
        {"0000", NumberForm::zero_padded},      {"yyyy-mm-dd", NumberForm::date},
        {"yyyy\"年\"m\"月\"d\"日\"", NumberForm::date}, {"[$-409]d-mmm-yy;@", NumberForm::date},
        {"m/d", NumberForm::date},              {"h:mm:ss", NumberForm::other},
        {"0.00", NumberForm::other},            {"\"day\"0", NumberForm::other},
        {"#,##0", NumberForm::other},           {"0.00E+00", NumberForm::other},
    };
    for (const auto& [code, form] : codes) EXPECT_EQ(classify_format_code(code).form, form) << code;
    EXPECT_EQ(classify_format_code("000000").width, 6);
    // The width is the count of zeros, but not without limit: 31 of them are no longer taken as
    // padding.
    EXPECT_EQ(classify_format_code(std::string(31, '0')).form, NumberForm::other);
    const std::pair<int, NumberForm> ids[] = {{0, NumberForm::general},  {1, NumberForm::zero_padded},
                                              {2, NumberForm::other},    {14, NumberForm::date},
                                              {22, NumberForm::date},    {31, NumberForm::date},
                                              {45, NumberForm::other},   {49, NumberForm::general},
                                              {57, NumberForm::date}};
    for (const auto& [id, form] : ids) EXPECT_EQ(builtin_number_format(id).form, form) << id;
}

TEST(NumberFormats, SerialDatesReadAsTheirDayInBothSystems) {
    // Serial 60 stands for 1900-02-29, which never was, so it gives no day and 61 is already March
    // 1. A time of day is dropped, as in 45322.75. The two systems lie 1462 days apart: 43860 +
    // 1462 = 45322, the same 2024-01-31. Text that gives no day answers an empty string.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"1", false, "1900-01-01"},     {"59", false, "1900-02-28"}, {"60", false, ""},
        {"61", false, "1900-03-01"},    {"45322", false, "2024-01-31"}, {"45322.75", false, "2024-01-31"},
        {"2958465", false, "9999-12-31"}, {"2958466", false, ""},    {"0", false, ""},
        {"-1", false, ""},              {"abc", false, ""},          {"0", true, "1904-01-01"},
        {"43860", true, "2024-01-31"},  {"-1", true, ""},
    };
    for (const auto& [serial, date1904, day] : cases) EXPECT_EQ(serial_day(serial, date1904), day) << serial;
}

TEST(NumberFormats, NumbersShowAsGeneralOrZeroPadded) {
    const NumberFormat general{NumberForm::general, 0};
    const NumberFormat four{NumberForm::zero_padded, 4};
    // Padding rounds first (34.6 becomes 35, then 0035), leaves the sign out of the width and
    // never cuts a longer number. Under General, floating-point noise in the last digits goes away
    // and exponents get at least two digits.
    const std::tuple<const char*, NumberFormat, const char*> cases[] = {
        {"34", four, "0034"},           {"34.6", four, "0035"},        {"-7", four, "-0007"},
        {"123456", four, "123456"},     {"34", general, "34"},         {"12.5", general, "12.5"},
        {"0.30000000000000004", general, "0.3"}, {"6901234567890", general, "6901234567890"},
        {"1.5E-5", general, "1.5E-05"}, {"1E+20", general, "1E+20"},   {"x", general, ""},
        {"34", NumberFormat{NumberForm::other, 0}, ""},
    };
    for (const auto& [stored, format, shown] : cases) EXPECT_EQ(shown_number(stored, format), shown) << stored;
}
