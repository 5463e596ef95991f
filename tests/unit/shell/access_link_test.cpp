/*
 * Checks how the shell reads the output of the server process. One part finds the access link in
 * that output and reduces it to its origin; the other keeps the newest output within a fixed size
 * and hands it out as valid UTF-8. The scan is told whether the output has ended, since a token at
 * the very end may otherwise be incomplete.
 */
#include <gtest/gtest.h>

#include "access_link_scan.h"
#include "output_tail.h"

namespace vantri::shell {
namespace {

// The first case has two addresses before the marker "/#t=", and the link starts at the nearer
// one. The token needs at least one hexadecimal digit, so "zz" yields no link.
TEST(AccessLinkScan, TakesTheLinkFromTheNearestSchemeToTheEndOfTheToken) {
    struct Case {
        std::string output;
        bool ended;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"服务地址 http://127.0.0.1:5000\n访问链接 http://127.0.0.1:5000/#t=00ffAB\r\n", false,
         "http://127.0.0.1:5000/#t=00ffAB"},
        {"nothing here\n", true, std::nullopt},
        {"http://127.0.0.1:5000/#t=\n", true, std::nullopt},
        {"/#t=abc\n", true, std::nullopt},
        // The first marker decides, even when a later one would do.
        {"http://a/#t=zz http://127.0.0.1:1/#t=ab\n", true, std::nullopt},
        // A token at the end of what was read may still be growing.
        {"http://127.0.0.1:5000/#t=ab", false, std::nullopt},
        {"http://127.0.0.1:5000/#t=ab", true, "http://127.0.0.1:5000/#t=ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_access_link(c.output, c.ended), c.link) << c.output;
    }
}

// After the port only the end of the text or a slash is accepted here. Another host name, a dot
// after the port or a missing port gives an empty string.
TEST(AccessLinkScan, OriginIsTheLoopbackAddressWithItsPort) {
    EXPECT_EQ(access_link_origin("http://127.0.0.1:5000/#t=ab"), "http://127.0.0.1:5000");
    EXPECT_EQ(access_link_origin("http://127.0.0.1:5000"), "http://127.0.0.1:5000");
    EXPECT_EQ(access_link_origin("http://127.0.0.1:50001/x"), "http://127.0.0.1:50001");
    EXPECT_EQ(access_link_origin("http://localhost:5000/"), "");
    EXPECT_EQ(access_link_origin("http://127.0.0.1:5000.evil/"), "");
    EXPECT_EQ(access_link_origin("http://127.0.0.1:/"), "");
}

// 8000 + 500 bytes exceed the limit by 308, so the oldest 308 go and 7692 of the first letter
// remain.
TEST(OutputTail, KeepsTheNewest8192Bytes) {
    OutputTail tail;
    tail.append(std::string(8000, 'a'));
    tail.append(std::string(500, 'b'));
    const auto all = tail.text(100000);
    EXPECT_EQ(all.size(), 8192u);
    EXPECT_EQ(all.substr(0, 7692), std::string(7692, 'a'));
    EXPECT_EQ(tail.text(3), "bbb");
}

TEST(OutputTail, StartsOnAWholeCharacter) {
    OutputTail tail;
    std::string chinese;
    for (int i = 0; i < 500; ++i) chinese += "启";  // three bytes each
    tail.append(chinese);
    // 1200 bytes are exactly 400 characters; 1201 and 1202 would begin inside one, so the start
    // has to move to a character boundary.
    for (std::size_t n : {1200u, 1201u, 1202u}) {
        const auto text = tail.text(n);
        EXPECT_EQ(text.substr(0, 3), "启") << n;
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << n;
        EXPECT_EQ(text.size() % 3, 0u) << n;
    }
}

// Each bad byte gets its own replacement character: a character cut after two bytes gives two of
// them, a surrogate's three bytes give three.
TEST(OutputTail, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(utf8_with_replacement("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_with_replacement("\xE5\x90"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_with_replacement("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
    EXPECT_EQ(utf8_with_replacement("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(utf8_with_replacement("岚跃"), "岚跃");
}

}  // namespace
}  // namespace vantri::shell
