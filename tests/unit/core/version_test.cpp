/*
 * Pins down which texts parse_version accepts as a version and how two versions compare.
 */
#include "core/version.h"

#include <gtest/gtest.h>

using vantri::parse_version;
using vantri::Version;

TEST(ParseVersion, AcceptsThreeDigitRunsUpTo100000) {
    // The limit applies to the value, not to the number of digits, so a long run of leading zeros
    // before a 1 still reads as 1.
    const struct {
        const char* text;
        Version v;
    } cases[] = {
        {"1.0.2", {1, 0, 2}}, {"0.0.0", {0, 0, 0}}, {"100000.0.1", {100000, 0, 1}}, {"01.2.3", {1, 2, 3}},
        {"0000000000000000000001.2.3", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        const auto v = parse_version(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->compare(c.v), 0) << c.text;
    }
}

TEST(ParseVersion, RefusesEverythingElse) {
    // 100001 is one past the limit, 99999999999 would not fit a 32-bit int, and the last text
    // starts with a full-width digit.
    for (const char* text : {"", "1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "v1.2.3", "1.2.3 ", " 1.2.3", "1.2.3-beta",
                             "+1.2.3", "-1.2.3", "100001.0.0", "1.2.99999999999", "1,2,3", "１.2.3"}) {
        EXPECT_FALSE(parse_version(text).has_value()) << text;
    }
}

TEST(VersionCompare, OrdersByMajorThenMinorThenPatch) {
    EXPECT_EQ((Version{1, 2, 3}).compare({1, 2, 3}), 0);
    EXPECT_EQ((Version{1, 2, 3}).compare({1, 2, 4}), -1);
    EXPECT_EQ((Version{1, 3, 0}).compare({1, 2, 9}), 1);
    // Parts compare as numbers; as text, "2" would sort after "10".
    EXPECT_EQ((Version{2, 0, 0}).compare({10, 0, 0}), -1);
}
