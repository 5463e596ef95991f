// The text, JSON and CSV forms of a duplicate-partner preview.
#include "exchange/json_escape.h"
#include "exchange/partner_preview_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantri;

namespace {

// The totals are set by hand and need not agree with the rows: supplier_total is 1 though no row
// is on the supplier side. The renderers have to print them as given.
PartnerPreviewReport sample_report() {
    PartnerPreviewReport r;
    r.customer_total = 2;
    r.supplier_total = 1;
    r.ledger_key_total = 3;
    r.name_only = 1;
    r.group_records = 2;
    PartnerPreviewGroup g;
    g.match = kMatchNameOnly;
    g.match_value = "A,\"B\"";
    g.keys_conflict = true;
    // The fields are filled by position: side, code, name, tax number, phone, the two open amounts
    // in cents, the two document counts, opening rows, key, origin. Neighbours share a type, so a
    // reordered struct would still compile and swap values silently.
    g.rows.push_back({kSideCustomer, "K1", "A,\"B\"", "91X", "138", -1234, 500, 2, 1, 3, "C:1", "MANUAL"});
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01B" would be the single byte 0x1B.
    g.rows.push_back({kSideUnarchived, "", "A\x01" "B", "", "", 0, 0, 0, 0, 1, "T:A", ""});
    r.candidates.push_back(g);
    PartnerMultiKeyUnit unit;
    unit.name = "A";
    unit.keys.push_back({kSidePartner, "", "A", "", "", 100, 0, 1, 0, 0, "P:7", "AUTO_ARCHIVE"});
    r.multi_key.push_back(unit);
    return r;
}

}  // namespace

TEST(PartnerPreviewOutput, EmptyReportInEachForm) {
    const PartnerPreviewReport empty;
    // With no groups the text has a second 候选合并组 line giving the reason; a report that has groups
    // leaves it out.
    EXPECT_EQ(render_partner_preview_text(empty),
              "往来单位归并预览（只读，不写库）\n"
              "档案: 客户 0 条，供应商 0 条；台账 key: 0 个\n"
              "候选合并组: 0 组，涉及档案 0 条；高置信 0 组，中高 0 组，仅名称 0 组\n"
              "候选合并组: 0 组（现有档案中没有命中税号、名称+电话或同名规则的两条以上记录）\n"
              "\n"
              "同一单位存在多个 partner_key: 0 个单位\n");
    EXPECT_EQ(render_partner_preview_json(empty),
              R"({"customer_total":0,"supplier_total":0,"ledger_key_total":0,"groups":0,"group_records":0,)"
              R"("high":0,"medium":0,"name_only":0,"multi_key_units":0,"candidates":[],"multi_key":[]})"
              "\n");
    EXPECT_EQ(render_partner_preview_csv(empty),
              "section,match,side,code,name,tax_no,phone,ar_open,ap_open,ar_docs,ap_docs,opening_rows,partner_key,"
              "origin\n");
}

TEST(PartnerPreviewOutput, TextShowsLabelsDashesAndYuan) {
    // Amounts turn from cents into yuan with two decimals, so -1234 prints as -12.34 and 500 as
    // 5.00. An empty tax number, phone or origin becomes a dash and an empty code becomes （无编号）.
    // Lines under a multi-key unit carry no origin, although the sample sets one.
    EXPECT_EQ(render_partner_preview_text(sample_report()),
              "往来单位归并预览（只读，不写库）\n"
              "档案: 客户 2 条，供应商 1 条；台账 key: 3 个\n"
              "候选合并组: 1 组，涉及档案 2 条；高置信 0 组，中高 0 组，仅名称 1 组\n"
              "\n[仅名称相同] A,\"B\"（存在多个 partner_key）\n"
              "  客户 K1 A,\"B\" | 税号 91X | 电话 138 | 应收 -12.34 | 应付 5.00 | 单据 2/1 | 期初 3 | 键 C:1 | 来源 手工/合并\n"
              "  无档案流水 （无编号） A\x01" "B | 税号 — | 电话 — | 应收 0.00 | 应付 0.00 | 单据 0/0 | 期初 1 | 键 T:A | 来源 —\n"
              "\n同一单位存在多个 partner_key: 1 个单位\n"
              "  名称: A（1 个 key）\n"
              "    往来单位 P:7 | 应收 1.00 | 应付 0.00 | 单据 1/0 | 期初 0\n");
}

TEST(PartnerPreviewOutput, JsonParsesWithControlCharactersAndKeepsRawValues) {
    const std::string text = render_partner_preview_json(sample_report());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_NE(text.find(R"("name":"A\u0001B")"), std::string::npos);
    // A bare control byte inside a string is invalid JSON, so parse would throw here if the
    // escaping were missing.
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["groups"], 1);
    EXPECT_EQ(j["multi_key_units"], 1);
    const auto& row = j["candidates"][0]["rows"][0];
    EXPECT_EQ(row["name"], "A,\"B\"");
    // JSON keeps the amount as whole cents and the origin as its stored code, while side and match
    // are already the display labels.
    EXPECT_EQ(row["ar_open_cents"], -1234);
    EXPECT_EQ(row["side"], "客户");
    EXPECT_EQ(row["origin"], "MANUAL");
    EXPECT_EQ(j["candidates"][0]["match"], "仅名称相同");
    EXPECT_EQ(j["candidates"][0]["keys_conflict"], true);
    EXPECT_EQ(j["candidates"][0]["rows"][1]["name"], "A\x01" "B");
    EXPECT_EQ(j["candidates"][0]["rows"][1]["code"], "");
    // Comparing the whole object also proves what is absent: a key entry has no code, name, tax
    // number or phone, and an extra member would fail the test.
    EXPECT_EQ(j["multi_key"][0]["keys"][0],
              nlohmann::json::parse(R"({"partner_key":"P:7","side":"往来单位","ar_open_cents":100,"ap_open_cents":0,)"
                                    R"("ar_docs":1,"ap_docs":0,"opening_rows":0,"origin":"AUTO_ARCHIVE"})"));
}

TEST(PartnerPreviewOutput, CsvQuotesWhatNeedsItAndWritesMultiKeyRows) {
    // A field holding a comma or a quote is wrapped in quotes with inner quotes doubled; the
    // control byte alone causes no quoting. Empty values stay empty instead of becoming dashes,
    // and multi-key rows repeat the word multi_key in the match column to keep the column count.
    EXPECT_EQ(render_partner_preview_csv(sample_report()),
              "section,match,side,code,name,tax_no,phone,ar_open,ap_open,ar_docs,ap_docs,opening_rows,partner_key,"
              "origin\n"
              "group,仅名称相同,客户,K1,\"A,\"\"B\"\"\",91X,138,-12.34,5.00,2,1,3,C:1,MANUAL\n"
              "group,仅名称相同,无档案流水,,A\x01" "B,,,0.00,0.00,0,0,1,T:A,\n"
              "multi_key,multi_key,往来单位,,A,,,1.00,0.00,1,0,0,P:7,AUTO_ARCHIVE\n");
}

TEST(JsonEscape, ShortEscapesAndLowerHexForOtherControlBytes) {
    EXPECT_EQ(json_escape("a\tb\nc\rd\"e\\f"), "a\\tb\\nc\\rd\\\"e\\\\f");
    EXPECT_EQ(json_escape(std::string("\x00\x08\x0c\x1f", 4)), "\\u0000\\u0008\\u000c\\u001f");
    EXPECT_EQ(json_escape("中文 /"), "中文 /");
}

TEST(PartnerPreviewOutput, OriginLabels) {
    EXPECT_EQ(origin_label("AUTO_ARCHIVE"), "自动补建");
    EXPECT_EQ(origin_label("MANUAL"), "手工/合并");
    EXPECT_EQ(origin_label(""), "—");
    // An origin without a label of its own comes back unchanged.
    EXPECT_EQ(origin_label("IMPORT"), "IMPORT");
}
