// Header and footer placeholders: names in ascending order, each replaced left to right
// without searching its own inserted value again.
#include "print/placeholders.h"

#include <gtest/gtest.h>

using namespace vantri;

TEST(PrintPlaceholders, ReplaceTokensInNameOrderWithoutRescanningTheirOwnValues) {
    const Placeholders handler = {{"company_address", "{date}路{company_name}"},
                                  {"company_name", "测试公司{company_address}"},
                                  {"date", "2025-03-05"},
                                  {"title", "{title}单"}};
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        // The name's value comes after the address was filled: its token stays.
        {"{company_name} {title} {x}", "测试公司{company_address} {title}单 {x}"},
        // The address sorts before company_name and date: both its tokens are filled later.
        {"{company_address}", "2025-03-05路测试公司{company_address}"},
        {"{title}{title}", "{title}单{title}单"},
        {"{date}-{date}", "2025-03-05-2025-03-05"},
        {"{{date}}", "{2025-03-05}"},
        {"", ""},
        {"no tokens", "no tokens"},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, handler), c.want) << c.text;
}
