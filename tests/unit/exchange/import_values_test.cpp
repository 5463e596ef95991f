// How import cells and uploaded file names read: yes/no texts, two-decimal numbers, the
// hundredths that exports write back, and the file name from its header to the audit row.
#include "exchange/import_names.h"
#include "exchange/import_values.h"

#include "core/text/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace vantri;

// Matching is exact apart from the case of ASCII letters: "fAlse" is a no, while the full-width
// ｔｒｕｅ and " 是" with its leading space are neither. These functions do not trim, so a padded cell
// has to be trimmed before it is asked about. A text that is neither answers false to both, so a
// caller must ask both to tell a no from an unreadable text.
TEST(ImportValues, YesAndNoTextsAreExactWithAsciiCaseFolding) {
    struct Case {
        const char* text;
        bool yes;
        bool no;
    };
    for (const Case& c : {Case{"是", true, false}, Case{"启用", true, false}, Case{"1", true, false},
                          Case{"TRUE", true, false}, Case{"True", true, false}, Case{"true", true, false},
                          Case{"否", false, true}, Case{"停用", false, true}, Case{"0", false, true},
                          Case{"FALSE", false, true}, Case{"fAlse", false, true}, Case{"Yes", false, false},
                          Case{"Y", false, false}, Case{"✓", false, false}, Case{"01", false, false},
                          Case{" 是", false, false}, Case{"ｔｒｕｅ", false, false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_yes_text(c.text), c.yes);
        EXPECT_EQ(is_no_text(c.text), c.no);
    }
}

// A digit is needed before the point but not after it, so "12." reads as 1200 and ".5" is refused.
// Blanks, tabs and line ends around the number are skipped, those inside it are not. Signs,
// thousands separators, exponents, a third decimal and full-width digits are refused rather than
// rounded or partly read.
TEST(ImportValues, TwoDecimalNumbersReadAsHundredthsAndRefuseEverythingElse) {
    const std::optional<std::int64_t> invalid;
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // 92233720368547758.07 is exactly the largest int64 when counted in hundredths. One hundredth
    // more has to be refused, not wrapped to a negative amount.
    for (const Case& c : {Case{"13", 1300}, Case{"13.5", 1350}, Case{"13.50", 1350}, Case{"0.01", 1},
                          Case{"0.5", 50}, Case{"12.", 1200}, Case{"007", 700}, Case{" \t13 \r\n", 1300},
                          Case{"1000", 100000}, Case{"92233720368547758.07", std::numeric_limits<std::int64_t>::max()},
                          Case{"92233720368547758.08", invalid}, Case{"99999999999999999999", invalid},
                          Case{".5", invalid}, Case{"1.234", invalid}, Case{"-1", invalid}, Case{"+1", invalid},
                          Case{"1,000", invalid}, Case{"1 000", invalid}, Case{"50%", invalid}, Case{"1e3", invalid},
                          Case{"1.2.3", invalid}, Case{"", invalid}, Case{"  ", invalid}, Case{".", invalid},
                          Case{"１", invalid}}) {
        SCOPED_TRACE(c.text);
        // Signs are refused, so no accepted text can yield -7. Finding it afterwards shows that a
        // refused text leaves the output untouched.
        std::int64_t out = -7;
        EXPECT_EQ(parse_two_decimals(c.text, 100, out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(-7));
    }
    // The second argument is the number of units in one whole: with 10000, "1.5" becomes 1 × 10000
    // + 5000 = 15000, where 100 would give 150.
    std::int64_t basis = 0;
    ASSERT_TRUE(parse_two_decimals("1.5", 10000, basis));
    EXPECT_EQ(basis, 15000);
}

// Negative amounts can be written but not read back, because the parser refuses a sign. That is
// why -150 is checked only as "-1.50" and left out of the round trip.
TEST(ImportValues, HundredthsAreWrittenWithTwoDecimalsAndReadBackUnchanged) {
    for (const auto& [value, text] : {std::pair<std::int64_t, const char*>{1300, "13.00"}, {5, "0.05"}, {0, "0.00"},
                                      {1350, "13.50"}, {100000, "1000.00"}, {-150, "-1.50"}}) {
        EXPECT_EQ(format_hundredths(value), text);
        std::int64_t back = -1;
        if (value >= 0) {
            ASSERT_TRUE(parse_two_decimals(format_hundredths(value), 100, back));
            EXPECT_EQ(back, value);
        }
    }
}

// An escape that is not % with two hex digits stays as sent, and scanning goes on behind it:
// "%zz%41" keeps "%zz" and still turns "%41" into "A". A plus stays a plus, unlike in form
// encoding. Decoded slashes come through as they are, so the result is not yet fit to be used as a
// path.
TEST(ImportNames, PercentDecodingTurnsOnlyTwoHexDigitEscapesIntoBytes) {
    for (const auto& [sent, decoded] : {std::pair<const char*, const char*>{"%E5%95%86%E5%93%81.xlsx", "商品.xlsx"},
                                        {"a+b.xlsx", "a+b.xlsx"}, {"100%.xlsx", "100%.xlsx"},
                                        {"%e4%be%9b", "供"}, {"%4", "%4"}, {"%", "%"}, {"%zz%41", "%zzA"},
                                        {"%2F..%2Fx", "/../x"}}) {
        EXPECT_EQ(percent_decode(sent), decoded) << sent;
    }
}

// A missing header and an empty one both give the default name. The third check uses a new request
// because set_header adds a value beside the existing one, so the empty name would still be there.
TEST(ImportNames, TheFileNameComesFromItsHeaderOrDefaults) {
    httplib::Request req;
    EXPECT_EQ(import_file_name(req), "import.xlsx");
    req.set_header("x-file-name", "");
    EXPECT_EQ(import_file_name(req), "import.xlsx");
    httplib::Request named;
    named.set_header("X-File-Name", "%E4%BE%9B.xlsx");
    EXPECT_EQ(import_file_name(named), "供.xlsx");
}

TEST(ImportNames, TheAuditNameIsValidUtf8OfAtMost120BytesWithoutSeparatorsOrControls) {
    std::string fifty = "a";
    for (int i = 0; i < 50; ++i) fifty += "商";
    struct Case {
        std::string name;
        std::string stored;
    };
    // Separators and control bytes each become one underscore. Every byte that belongs to no valid
    // character becomes its own U+FFFD, three bytes long: the cut-off E5 95 gives two of them and
    // the encoded surrogate ED A0 80 gives three. The explicit length 10 keeps the text from
    // ending at its NUL byte.
    for (const Case& c : {Case{"a/b\\c.xlsx", "a_b_c.xlsx"}, Case{"", "import.xlsx"},
                          Case{std::string("x\0y\x1f\n.xlsx", 10), "x_y__.xlsx"}, Case{"商品.xlsx", "商品.xlsx"},
                          Case{"\xff\xfe.xlsx", "\xEF\xBF\xBD\xEF\xBF\xBD.xlsx"},
                          Case{"\xE5\x95.xlsx", "\xEF\xBF\xBD\xEF\xBF\xBD.xlsx"},
                          Case{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                          Case{std::string(130, 'z'), std::string(120, 'z')},
                          // 1 + 39 × 3 = 118 bytes fit; the 40th 商 would end at byte 121.
                          Case{fifty, fifty.substr(0, 118)}}) {
        const std::string stored = import_audit_name(c.name);
        EXPECT_EQ(stored, c.stored);
        EXPECT_LE(stored.size(), kAuditNameMaxBytes);
        // Walks the name character by character. The assertion must stop the test at a length of
        // 0, since adding 0 to i would loop forever.
        for (std::size_t i = 0; i < stored.size();) {
            const std::size_t length = utf8_char_length(stored, i);
            ASSERT_GT(length, 0u) << "invalid UTF-8 at byte " << i << " of " << stored;
            i += length;
        }
    }
}
