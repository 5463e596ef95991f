/*
 * Checks a one-time shutdown token that is written to a file and handed back as text to be used
 * up. A fresh temporary directory and token object serve each test, and write_file has to come
 * before a successful consume.
 */
#include "http/shutdown_token.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vantri;

TEST(ShutdownToken, TheWrittenTokenWorksExactlyOnceAndDeletesItsFile) {
    test::TempDir dir;
    const auto file = dir / ".shutdown-token";
    ShutdownToken token;
    ASSERT_TRUE(token.write_file(file));
    const std::string text = test::read_file(file);
    ASSERT_EQ(text.size(), 64u);
    // Lowercase hexadecimal throughout, so the 64 characters stand for 32 bytes.
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);

    EXPECT_FALSE(token.consume(""));
    EXPECT_FALSE(token.consume(std::string(64, '0')));
    EXPECT_FALSE(token.consume(text.substr(0, 63)));
    // Three wrong attempts have neither used up the token nor removed its file; the right text
    // still works next.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(token.consume(text));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(token.consume(text));
}

TEST(ShutdownToken, EachWriteMakesANewToken) {
    test::TempDir dir;
    ShutdownToken token;
    ASSERT_TRUE(token.write_file(dir / "t"));
    const std::string first = test::read_file(dir / "t");
    ASSERT_TRUE(token.write_file(dir / "t"));
    const std::string second = test::read_file(dir / "t");
    EXPECT_NE(first, second);
    EXPECT_FALSE(token.consume(first));
    EXPECT_TRUE(token.consume(second));
}

TEST(ShutdownToken, AFileThatCannotBeWrittenLeavesNoUsableToken) {
    test::TempDir dir;
    ShutdownToken token;
    EXPECT_FALSE(token.write_file(dir / "missing" / ".shutdown-token"));
    // With no token in place an empty text must not count as equal to it.
    EXPECT_FALSE(token.consume(""));
    EXPECT_FALSE(token.consume(std::string(64, 'a')));
}
