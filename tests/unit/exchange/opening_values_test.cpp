// How opening-balance cells read as amounts: yuan with a sign and at most two decimals.
#include "exchange/opening_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace vantri;

namespace {

// Turns the parser's flag and output argument into one optional value. The start value -777 is not
// an expected result of any case, so a refusal that still wrote to its output would be noticed.
std::optional<std::int64_t> amount(const std::string& text) {
    std::int64_t cents = -777;
    if (!parse_opening_amount(text, cents)) {
        EXPECT_EQ(cents, -777) << "a refused text leaves the result alone: " << text;
        return std::nullopt;
    }
    return cents;
}

}  // namespace

TEST(OpeningAmount, ReadsSignedYuanWithAtMostTwoDecimals) {
    struct Case {
        const char* text;
        std::int64_t cents;
    };
    // The last two cases are the limits: INT64_MAX cents is 92233720368547758.07 yuan, and the
    // negative limit tried is its mirror image.
    for (const Case& c : {Case{"-120.5", -12050}, Case{".5", 50}, Case{"5.", 500}, Case{"+3", 300},
                          Case{"0", 0}, Case{"-0", 0}, Case{"0.01", 1}, Case{" \t12.34\r\n", 1234},
                          Case{"007.10", 710}, Case{"92233720368547758.07", INT64_MAX},
                          Case{"-92233720368547758.07", -INT64_MAX}}) {
        EXPECT_EQ(amount(c.text), std::optional<std::int64_t>(c.cents)) << c.text;
    }
}

TEST(OpeningAmount, RefusesEveryOtherTextAndCentsBeyondSixtyFourBits) {
    // 92233720368547758.08 is one cent too many. 92233720368547759 fits in 64 bits as yuan but
    // overflows once multiplied by 100.
    for (const char* text : {"", "  ", "-", "+", ".", "-.", "1.234", "1,000", "¥5", "1 000", "1.2.3", "--1", "+-1",
                             "1e3", "0x10", "１２", "92233720368547758.08", "92233720368547759",
                             "9223372036854775808", "99999999999999999999"}) {
        EXPECT_EQ(amount(text), std::nullopt) << text;
    }
}
