/*
 * Checks code point counts and byte-limited prefixes of UTF-8 text.
 */
#include "core/text/utf8_text.h"

#include <gtest/gtest.h>

using vantri::count_code_points;
using vantri::utf8_prefix;

TEST(Utf8Text, CountsCharactersNotBytes) {
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(count_code_points("abc"), 3u);
    EXPECT_EQ(count_code_points("口令"), 2u);
    EXPECT_EQ(count_code_points("a😀b"), 3u);
    // Bytes that are not valid UTF-8 count one each.
    EXPECT_EQ(count_code_points("\xff\xfe"), 2u);
}

TEST(Utf8Text, PrefixesNeverSplitACharacter) {
    EXPECT_EQ(utf8_prefix("abcdef", 4), "abcd");
    EXPECT_EQ(utf8_prefix("abc", 4), "abc");
    EXPECT_EQ(utf8_prefix("a口令", 4), "a口");
    // The text takes 1 + 3 + 3 bytes, so 5 would cut into 令 and the prefix stops at 4.
    EXPECT_EQ(utf8_prefix("a口令", 5), "a口");
    EXPECT_EQ(utf8_prefix("a口令", 7), "a口令");
    EXPECT_EQ(utf8_prefix("口", 2), "");
}
