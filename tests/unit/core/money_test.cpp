/*
 * Pins down the fixed-point arithmetic for money and quantities: amounts are whole cents,
 * quantities whole ten-thousandths, and both travel as 64-bit integers. Tables of input and
 * expected result cover formatting, multiplying with rounding, and parsing from text or JSON.
 * Refusals are compared as one string of error code and message, so the wording counts as part of
 * the behaviour. The edges tried are the 64-bit limits and the money ceiling of 10^15 cents.
 */
#include "core/money.h"

#include "core/app_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

using namespace vantri;
using nlohmann::json;

namespace {

// Has no positive counterpart in 64 bits, so code that simply negates a negative value would
// overflow on it.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Runs fn and returns "CODE message" of the AppError it raises, or "" when it raises none.
template <class Fn>
std::string error_of(Fn fn) {
    // Only AppError is turned into text; any other exception leaves the helper and fails the test.
    try {
        fn();
    } catch (const AppError& e) {
        return e.code + " " + e.what();
    }
    return "";
}

}  // namespace

TEST(FormatCents, WritesSignWholeUnitsAndTwoDigits) {
    // For -1 the whole part is 0 and carries no sign, so the minus must be written separately to
    // get "-0.01".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.00"},         {5, "0.05"},      {-1, "-0.01"},
        {100, "1.00"},       {-150, "-1.50"},  {123456, "1234.56"},
        {kMin, "-92233720368547758.08"}, {kMax, "92233720368547758.07"},
    };
    for (auto [cents, text] : cases) EXPECT_EQ(format_cents(cents), text) << cents;
}

TEST(FormatQty, DropsTrailingZerosOfTheFourDecimals) {
    // 15000 ten-thousandths are 1.5000 and lose three zeros; 10000 loses all four and the point as
    // well. Zeros of the whole part stay, as in "1000000".
    const std::pair<std::int64_t, const char*> cases[] = {
        {10000, "1"},      {15000, "1.5"},       {12345, "1.2345"},
        {100, "0.01"},     {0, "0"},             {-5, "-0.0005"},
        {-15000, "-1.5"},  {10000000000, "1000000"}, {-2500, "-0.25"},
        {kMin, "-922337203685477.5808"},
    };
    for (auto [qty, text] : cases) EXPECT_EQ(format_qty(qty), text) << qty;
}

TEST(FormatRatePercent, WritesBasisPointsAsPercentUnderBothNames) {
    // One basis point is 0.01 percent: 1305 gives 13.05, 1350 drops one zero to 13.5, and 1300
    // drops the point too.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1300, "13%"}, {650, "6.5%"}, {1305, "13.05%"}, {905, "9.05%"},
        {1350, "13.5%"}, {0, "0%"}, {10000, "100%"}, {1, "0.01%"}, {-650, "-6.5%"},
    };
    for (auto [bp, text] : cases) {
        EXPECT_EQ(format_rate_percent(bp), text) << bp;
        EXPECT_EQ(format_cents_compact(bp), text) << bp;
    }
}

TEST(LineAmountCents, RoundsHalvesAwayFromZero) {
    struct Case {
        std::int64_t qty, price, amount;
    };
    // The amount is qty times price divided by 10,000: 15000 x 333 = 4,995,000, or 499.5, which
    // rounds to 500, and the negative mirrors it to -500. In the last rows the product is 10^19,
    // above the 64-bit maximum of about 9.2 x 10^18, though the quotient is only 10^15.
    const Case cases[] = {
        {15000, 333, 500},   // 499.5
        {10000, 1, 1},
        {5000, 1, 1},        // 0.5
        {4999, 1, 0},
        {-5000, 1, -1},      // -0.5
        {5000, -1, -1},
        {-4999, 1, 0},
        {-15000, 333, -500},
        {0, kMax, 0},
        // Products beyond 64 bits whose quotient is within the ceiling are exact.
        {10'000'000'000, 1'000'000'000, kMoneyCeilingCents},
        {-10'000'000'000, 1'000'000'000, -kMoneyCeilingCents},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_amount_cents(c.qty, c.price), c.amount) << c.qty << " x " << c.price;
    }
}

TEST(LineAmountCents, RefusesAResultBeyondTheMoneyCeiling) {
    // The exact result is 10^15 + 0.5, and rounding takes it one cent over, so the ceiling has to
    // be checked after rounding.
    EXPECT_EQ(error_of([] { line_amount_cents(15'000, 666'666'666'666'667); }), "INVALID_INPUT 金额超出范围");  // C + 0.5
    EXPECT_EQ(error_of([] { line_amount_cents(-15'000, 666'666'666'666'667); }), "INVALID_INPUT 金额超出范围");
    // The quotient is kMax itself, which fits 64 bits but not the ceiling; with 10001 on the next
    // line not even the quotient fits.
    EXPECT_EQ(error_of([] { line_amount_cents(kMax, 10000); }), "INVALID_INPUT 金额超出范围");
    EXPECT_EQ(error_of([] { line_amount_cents(kMax, 10001); }), "INVALID_INPUT 金额超出范围");
    // Two negatives give 2^126 before the division, the largest product two 64-bit values can
    // make.
    EXPECT_EQ(error_of([] { line_amount_cents(kMin, kMin); }), "INVALID_INPUT 金额超出范围");
    EXPECT_EQ(error_of([] { line_amount_cents(kMin, 10001); }), "INVALID_INPUT 金额超出范围");
}

TEST(ParseDecimal, AcceptsOnlyTheStrictForm) {
    struct Case {
        const char* text;
        // The most decimals the text may have. It does not change the scale: "1.5" with 1 and with
        // 4 both mean 15000.
        int digits;
        std::optional<std::int64_t> value;
    };
    // The value may reach 1,000,000 either way and not a ten-thousandth more. Length is limited
    // separately: nine whole digits with leading zeros pass, ten fail even when the value is 1. A
    // digits argument outside 0 to 4 refuses any text.
    const Case cases[] = {
        {"1.25", 4, 12500},
        {"0.0001", 4, 1},
        {"1000000", 4, 10'000'000'000},
        {"1000000.0000", 4, 10'000'000'000},
        {"-1000000", 4, -10'000'000'000},
        {"000000001", 4, 10000},
        {"-0", 4, 0},
        {"-2.5", 4, -25000},
        {"1.5", 1, 15000},
        {"1.55", 1, std::nullopt},
        {"7", 0, 70000},
        {"1000000.0001", 4, std::nullopt},
        {"1000001", 4, std::nullopt},
        {"999999999", 4, std::nullopt},
        {"0000000001", 4, std::nullopt},  // ten whole digits
        {"1.23456", 4, std::nullopt},
        {"1.", 4, std::nullopt},
        {".5", 4, std::nullopt},
        {"+1", 4, std::nullopt},
        {" 1", 4, std::nullopt},
        {"1 ", 4, std::nullopt},
        {"1.2.3", 4, std::nullopt},
        {"1e3", 4, std::nullopt},
        {"-", 4, std::nullopt},
        {"--1", 4, std::nullopt},
        {"", 4, std::nullopt},
        {"1", 5, std::nullopt},
        {"1", -1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_decimal(c.text, c.digits), c.value) << c.text << " / " << c.digits;
    }
}

TEST(ParseQty, ReadsDecimalStringsAndNonNegativeIntegers) {
    EXPECT_EQ(parse_qty(json("2.5")), 25000);
    // The sign is allowed in a string, while a negative JSON integer is refused in the next test.
    EXPECT_EQ(parse_qty(json("-2.5")), -25000);
    EXPECT_EQ(parse_qty(json(3)), 30000);
    EXPECT_EQ(parse_qty(json::parse("3")), 30000);  // parsed as an unsigned integer
    EXPECT_EQ(parse_qty(json(0)), 0);
    // The largest integer that can be multiplied by 10,000 without overflow, far beyond the
    // 1,000,000 that parse_decimal takes.
    EXPECT_EQ(parse_qty(json(kMax / 10000)), kMax / 10000 * 10000);
}

TEST(ParseQty, RefusesEveryOtherFormWithItsMessage) {
    // Negative integers are refused by sign, even kMin, whose scaling would overflow. One above
    // kMax / 10000 must be caught before multiplying. A JSON float is refused whatever its value,
    // since binary fractions cannot hold most decimals exactly.
    const std::pair<json, std::string> cases[] = {
        {json("abc"), "INVALID_INPUT 数量格式不正确，最多 4 位小数：abc"},
        {json("1.23456"), "INVALID_INPUT 数量格式不正确，最多 4 位小数：1.23456"},
        {json(-1), "INVALID_INPUT 数量不能为负数"},
        {json(kMin), "INVALID_INPUT 数量不能为负数"},
        {json(kMax / 10000 + 1), "INVALID_INPUT 数量超出范围"},
        {json(std::numeric_limits<std::uint64_t>::max()), "INVALID_INPUT 数量超出范围"},
        {json(2.5), "INVALID_INPUT 数量请使用十进制字符串，例如 \"1.25\""},
        {json(true), "INVALID_INPUT 数量请使用十进制字符串，例如 \"1.25\""},
        {json(nullptr), "INVALID_INPUT 数量请使用十进制字符串，例如 \"1.25\""},
        {json::array({1}), "INVALID_INPUT 数量请使用十进制字符串，例如 \"1.25\""},
        {json::object(), "INVALID_INPUT 数量请使用十进制字符串，例如 \"1.25\""},
    };
    for (const auto& [value, message] : cases) {
        EXPECT_EQ(error_of([&] { parse_qty(value); }), message) << value.dump();
    }
}

TEST(ParseAmountCents, ReadsYuanIntoCents) {
    // Much looser than parse_decimal: spaces and tabs vanish even between digits, a plus sign is
    // allowed, either side of the point may be empty, and blank text counts as 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"12.5", 1250},  {"12.", 1200},          {".05", 5},
        {"+3", 300},     {" 1 2 ", 1200},        {"1 000.5", 100050},
        {"\t7\t", 700},  {"", 0},                {"  ", 0},
        {"0", 0},        {"0.01", 1},            {"00012.30", 1230},
        {"10000000000000.00", kMoneyCeilingCents},
    };
    for (auto [text, cents] : cases) EXPECT_EQ(parse_amount_cents(text), cents) << text;
}

TEST(ParseAmountCents, RefusesInTheOrderFormatDecimalsSignRange) {
    // Texts with two faults fix the order: "-1.2x" reports the format, "-1.234" the decimals. The
    // sign is judged as written, so "-0" is negative although its value is 0. Messages quote the
    // text as given, spaces included.
    const std::pair<const char*, std::string> cases[] = {
        {"1e5", "INVALID_INPUT 金额格式不正确: 1e5"},
        {"1.2.3", "INVALID_INPUT 金额格式不正确: 1.2.3"},
        {"-", "INVALID_INPUT 金额格式不正确: -"},
        {".", "INVALID_INPUT 金额格式不正确: ."},
        {"+-1", "INVALID_INPUT 金额格式不正确: +-1"},
        {"-1.2x", "INVALID_INPUT 金额格式不正确: -1.2x"},
        {"1.234", "INVALID_INPUT 金额最多两位小数: 1.234"},
        {"-1.234", "INVALID_INPUT 金额最多两位小数: -1.234"},
        {"-1.23", "INVALID_INPUT 金额不能为负数: -1.23"},
        {"-0", "INVALID_INPUT 金额不能为负数: -0"},
        {"- 5 ", "INVALID_INPUT 金额不能为负数: - 5 "},
        {"99999999999999999999", "INVALID_INPUT 金额超出范围: 99999999999999999999"},
        {"92233720368547758.08", "INVALID_INPUT 金额超出范围: 92233720368547758.08"},
        {"10000000000000.01", "INVALID_INPUT 金额超出范围: 10000000000000.01"},
        {"1000000000000001", "INVALID_INPUT 金额超出范围: 1000000000000001"},
        {" 1 e ", "INVALID_INPUT 金额格式不正确:  1 e "},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(error_of([&] { parse_amount_cents(text); }), message) << text;
    }
}

TEST(MoneyCeiling, TenTrillionYuanIsTheLargestAmountAndSumsRefuseToWrap) {
    // The ceiling itself is allowed on both sides; the next loop starts one cent beyond it.
    for (const std::int64_t cents : {kMoneyCeilingCents, -kMoneyCeilingCents, std::int64_t{0}}) {
        EXPECT_EQ(require_money_in_range(cents), cents);
    }
    for (const std::int64_t cents : {kMoneyCeilingCents + 1, -kMoneyCeilingCents - 1, kMax, kMin}) {
        EXPECT_EQ(error_of([&] { require_money_in_range(cents); }), "INVALID_INPUT 金额超出范围") << cents;
    }
    // The checked sums guard only against 64-bit wrap, not the money ceiling, so kMax is a valid
    // result here.
    EXPECT_EQ(checked_add(kMax - 1, 1), kMax);
    EXPECT_EQ(error_of([] { checked_add(kMax, 1); }), "INVALID_INPUT 金额超出范围");
    // The third argument replaces the default message, so quantities can report their own.
    EXPECT_EQ(error_of([] { checked_sub(kMin, 1, "数量超出范围"); }), "INVALID_INPUT 数量超出范围");
}
