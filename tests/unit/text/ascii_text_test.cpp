// Trimming and the leading integer: the readers behind query parameters, headers, settings,
// the command line and the configuration file.
#include "core/text/ascii_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace vantri;

namespace {

using namespace std::string_literals;

// Trimming stops at the first character outside the given set. In "\v 690123\f" with blanks "
// \t\r\n", the \v is not a blank, so the space behind it stays as well.
TEST(Trim, DropsOnlyTheGivenBlanksAtEitherEnd) {
    const struct {
        // The s suffix on the NUL rows keeps the whole literal; without it the string would end at
        // its first \0 and the row would test an empty text.
        std::string text;
        std::string blanks;
        std::string front, back, both;
    } cases[] = {
        {"", std::string(kAsciiSpace), "", "", ""},
        {" \t\n\v\f\r", std::string(kAsciiSpace), "", "", ""},
        {" \t\n\v\f\ra b\r\f\v\n\t ", std::string(kAsciiSpace), "a b\r\f\v\n\t ", " \t\n\v\f\ra b", "a b"},
        {"\xe3\x80\x80x\xc2\xa0", std::string(kAsciiSpace), "\xe3\x80\x80x\xc2\xa0", "\xe3\x80\x80x\xc2\xa0",
         "\xe3\x80\x80x\xc2\xa0"},  // ideographic and no-break spaces are text
        {"\0x\0"s, std::string(kAsciiSpace), "\0x\0"s, "\0x\0"s, "\0x\0"s},
        {"\v 690123\f", " \t\r\n", "\v 690123\f", "\v 690123\f", "\v 690123\f"},
        {"\t 690123\r\n", " \t\r\n", "690123\r\n", "\t 690123", "690123"},
        {"  sid", " ", "sid", "  sid", "sid"},
        {"4711 \r\r", " \r", "4711 \r\r", "4711", "4711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.text + "\" without \"" + c.blanks + '"');
        EXPECT_EQ(trim_front(c.text, c.blanks), c.front);
        EXPECT_EQ(trim_back(c.text, c.blanks), c.back);
        EXPECT_EQ(trim(c.text, c.blanks), c.both);
    }
    EXPECT_EQ(trim(" \v a \f"), "a") << "the default blanks are isspace's";
}

// `end` is an offset into the whole text, while `digits` leaves out blanks and sign: six blanks, a
// plus and "42" give digits 2 and end 9. Without a digit both are 0, even after blanks or a sign,
// but a lone "-" still sets `negative`.
TEST(LeadingInteger, ScansLikeStrtolAndKeepsSignMagnitudeAndEnd) {
    // The largest magnitude that fits. One more sets `overflow` and leaves the magnitude 0, yet
    // the scan still passes over the remaining digits: 23 nines after a minus give digits 23 and
    // end 24.
    constexpr std::uint64_t kMax = UINT64_MAX;
    // The sign is kept apart from the magnitude, so "-0" stays distinguishable from "0". Only base
    // ten is read: "0x10" ends after its first 0.
    const struct {
        std::string text;
        bool negative;
        std::uint64_t magnitude;
        bool overflow;
        std::size_t digits, end;
    } cases[] = {
        {"", false, 0, false, 0, 0},
        {" \t", false, 0, false, 0, 0},
        {"abc", false, 0, false, 0, 0},
        {"+", false, 0, false, 0, 0},
        {"-", true, 0, false, 0, 0},
        {"- 5", true, 0, false, 0, 0},
        {"+-5", false, 0, false, 0, 0},
        {"0", false, 0, false, 1, 1},
        {"-0", true, 0, false, 1, 2},
        {"007", false, 7, false, 3, 3},
        {" \t\n\v\f\r+42", false, 42, false, 2, 9},
        {"-12abc", true, 12, false, 2, 3},
        {"0x10", false, 0, false, 1, 1},
        {"\xef\xbc\x91", false, 0, false, 0, 0},  // a full-width digit is no digit
        {"\xc2\xa0" "5", false, 0, false, 0, 0},  // nor is a no-break space a blank
        {"18446744073709551615", false, kMax, false, 20, 20},
        {"18446744073709551616", false, 0, true, 20, 20},
        {"-99999999999999999999999x", true, 0, true, 23, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.text + '"');
        const LeadingInteger n = scan_leading_integer(c.text);
        EXPECT_EQ(n.negative, c.negative);
        EXPECT_EQ(n.magnitude, c.magnitude);
        EXPECT_EQ(n.overflow, c.overflow);
        EXPECT_EQ(n.digits, c.digits);
        EXPECT_EQ(n.end, c.end);
    }
}

// A number outside the type gives nullopt and is not clamped to the nearest limit, as strtol would
// do.
TEST(LeadingInteger, GivesTheValueOnlyWhenItFitsTheTypeAndWhatFollowsIsAllowed) {
    using std::nullopt;
    // The limits are tested on both sides, and the negative one reaches one further: -2147483648
    // fits int but 2147483648 needs int64. In "45\0"s + "1" the NUL counts as following text, so
    // 45 is refused where nothing may follow.
    const struct {
        std::string text;
        std::optional<int> as_int;               // anything may follow
        std::optional<std::int64_t> as_int64;    // anything may follow
        std::optional<int> int_ending_text;      // nothing may follow
    } cases[] = {
        {"", nullopt, nullopt, nullopt},
        {"   ", nullopt, nullopt, nullopt},
        {"-", nullopt, nullopt, nullopt},
        {"x1", nullopt, nullopt, nullopt},
        {"1", 1, 1, 1},
        {" +1", 1, 1, 1},
        {"-0", 0, 0, 0},
        {"-7", -7, -7, -7},
        {"45abc", 45, 45, nullopt},
        {"45 ", 45, 45, nullopt},
        {"45\0"s + "1", 45, 45, nullopt},
        {"2147483647", 2147483647, 2147483647, 2147483647},
        {"2147483648", nullopt, 2147483648LL, nullopt},
        {"-2147483648", INT32_MIN, INT32_MIN, INT32_MIN},
        {"-2147483649", nullopt, -2147483649LL, nullopt},
        {"9223372036854775807", nullopt, INT64_MAX, nullopt},
        {"9223372036854775808", nullopt, nullopt, nullopt},
        {"-9223372036854775808", nullopt, INT64_MIN, nullopt},
        {"-9223372036854775809", nullopt, nullopt, nullopt},
        {"18446744073709551616", nullopt, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.text + '"');
        EXPECT_EQ(leading_integer<int>(c.text), c.as_int);
        EXPECT_EQ(leading_integer<std::int64_t>(c.text), c.as_int64);
        // AfterNumber::nothing restricts only what comes behind the digits: " +1" still gives 1,
        // but "45 " gives nullopt.
        EXPECT_EQ(leading_integer<int>(c.text, AfterNumber::nothing), c.int_ending_text);
    }
}

}  // namespace
