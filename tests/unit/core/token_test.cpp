/*
 * Checks the building blocks of session tokens: random hex text, a comparison of two texts, and
 * the hash of a token. The three functions are tested apart and share no state. The hash is
 * compared with fixed digests, so a change of algorithm, key, output length or letter case shows
 * at once.
 */
#include "core/token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using vantri::constant_time_equals;
using vantri::hash_session_token;
using vantri::random_hex;

TEST(RandomHex, GivesTwoLowercaseHexDigitsPerByte) {
    EXPECT_EQ(random_hex(0), "");
    for (std::size_t bytes : {1u, 8u, 32u}) {
        std::string token = random_hex(bytes);
        EXPECT_EQ(token.size(), bytes * 2);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
}

TEST(RandomHex, TokensAreDistinctAndUseEveryDigitInEveryPosition) {
    constexpr int kTokens = 1000;
    std::set<std::string> seen;
    // 32 bytes give 64 digits, so there is one set per position; a longer token would index past
    // the end below.
    std::vector<std::set<char>> digits_at(64);
    for (int i = 0; i < kTokens; ++i) {
        std::string token = random_hex(32);
        seen.insert(token);
        for (std::size_t p = 0; p < token.size(); ++p) digits_at[p].insert(token[p]);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTokens));
    // A missing digit at any position after 1,000 draws has odds of about 1e-28.
    for (std::size_t p = 0; p < digits_at.size(); ++p) {
        EXPECT_EQ(digits_at[p].size(), 16u) << "position " << p;
    }
}

TEST(ConstantTimeEquals, ComparesEveryByteAndTheLength) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The length is passed to std::string because a plain literal would end at the zero byte. A
    // comparison that stopped there would call "a\0b" and "a\0c" equal.
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"xbc", "abc", false},
        {"abc", "abcd", false},
        {"", "a", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(constant_time_equals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(HashSessionToken, IsUnkeyedBlake2b256InLowercaseHex) {
    // The empty token is hashed like another text, not refused.
    EXPECT_EQ(hash_session_token(""),
              "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_EQ(hash_session_token("abc"),
              "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    EXPECT_EQ(hash_session_token("会话"),
              "811cfee0d6416930a2ebd0c059e6aa218caf2c886477f865c8272ac81c86f6e0");
}
