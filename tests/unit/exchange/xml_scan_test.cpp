// The text scanner on its own: which tags and attributes it finds, what text it decodes,
// and that phonetic runs go however they are nested or joined.
#include "exchange/xml_scan.h"

#include <gtest/gtest.h>

namespace vantri {
namespace {

TEST(XmlScan, FindsOnlyTheNamedElementAndEndsItsTagOutsideQuotes) {
    const std::string_view text = R"(<cols/><col x="1"/><c r="A1" s='a>b'>1</c><c/>)";
    const XmlTag c = find_xml_tag(text, 0, "c");
    ASSERT_TRUE(c.found());
    EXPECT_EQ(c.text, R"(c r="A1" s='a>b')");
    EXPECT_FALSE(c.self_closing);
    const XmlTag last = find_xml_tag(text, c.end + 1, "c");
    EXPECT_TRUE(last.self_closing);
    EXPECT_FALSE(find_xml_tag(text, last.end + 1, "c").found());

    EXPECT_FALSE(find_xml_tag("<sheets>", 0, "sheet").found());
    EXPECT_FALSE(find_xml_tag("text ending in <c", 0, "c").found());  // nothing follows the name
    const XmlTag open = find_xml_tag(R"(<c r="A1>)", 0, "c");
    EXPECT_TRUE(open.found());
    EXPECT_FALSE(open.terminated());
}

TEST(XmlScan, ReadsAttributesOnlyWhereTheyStandAlone) {
    const struct {
        std::string_view tag, name, value;
    } cases[] = {
        {R"(c r="B2" t='s')", "t", "s"},
        {R"(c xr="no" r="B2")", "r", "B2"},        // not the tail of another name
        {R"(c r = "B2")", "r", ""},                // no blanks around "="
        {R"(c r=B2 r="C3")", "r", "C3"},           // unquoted value passed over
        {R"(c r="B2)", "r", ""},                   // unclosed quote
        {R"(sheet r:id="rId7" id="x")", "r:id", "rId7"},
        {R"(c r="&amp;")", "r", "&amp;"},          // not unescaped
    };
    for (const auto& c : cases) EXPECT_EQ(xml_attribute(c.tag, c.name), c.value) << c.tag;
}

TEST(XmlScan, UnescapesPredefinedEntitiesAndReferencesOnceAndKeepsTheRest) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
        {"&#20013;&#x4E2D;&#X4e2d;", "中中中"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#x110000;x&#99999999999999999999;", "x"},  // past U+10FFFF: nothing
        {"&amp;lt;", "&lt;"},                          // one pass
        {"&xxe;&nbsp;&#;&#x;&#1a;&;", "&xxe;&nbsp;&#;&#x;&#1a;&;"},
        {"a & b", "a & b"},                            // no ";" after it
        {"&a&b;", "&a&b;"},                            // the reference ends at the first ";"
    };
    for (const auto& c : cases) EXPECT_EQ(xml_unescape(c.in), c.out) << c.in;
}

TEST(XmlScan, StripsPhoneticRunsEvenWhenRemovalJoinsAnother) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"a<rPh sb=\"0\"><t>x</t></rPh>b<rPh><t>y</t></rPh>c", "abc"},
        {"a<rPh><t>x</t>", "a<rPh><t>x</t>"},      // unclosed stays
        {"<r<rPh>1</rPh>Ph>2</rPh>z", "z"},         // the join makes another run
        {"</rPh><rPh>", "</rPh><rPh>"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_phonetic_runs(c.in), c.out) << c.in;
}

TEST(XmlScan, CollectsTextRunsUntilOneIsCutShort) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"<r><t>品</t></r><r><rPr/><t xml:space=\"preserve\"> 名 </t></r>", "品 名 "},
        {"<t>a</t><rPh><t>ピン</t></rPh><t/><t>b</t>", "ab"},
        {"<t>a&amp;b</t><tx>no</tx>", "a&b"},
        {"<t>a</t><t>never closed", "a"},
        {"<t>a</t><t", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(collect_text_runs(c.in), c.out) << c.in;
}

TEST(XmlScan, TrimsOnlySpaceTabAndLineEnds) {
    EXPECT_EQ(trim_blank(" \t\r\n编码 \n"), "编码");
    EXPECT_EQ(trim_blank("\v编码\f"), "\v编码\f");
    EXPECT_EQ(trim_blank(" \t "), "");
}

}  // namespace
}  // namespace vantri
