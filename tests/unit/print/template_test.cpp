// The print template record: reading a body (JSON types, wide numbers), the validation
// rules in their order, the built-in default and the effective columns.
#include "print/print_template.h"
#include "print/template_validation.h"
#include "support/app_error_of.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

// The smallest body that passes; everything not given here takes the record's defaults. The nested
// braces of "columns" make an array holding one object, which the cases below reach as
// b["columns"][0].
json valid_body() {
    return {{"code", "T1"},
            {"name", "出库单"},
            {"target_type", "DOC"},
            {"target_key", "SAL_OUT"},
            {"columns", {{{"column_key", "qty"}}}}};
}

// The count is in repetitions, not bytes: chars("中", 500) is 500 characters but 1500 bytes of
// UTF-8.
std::string chars(const char* one, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += one;
    return s;
}

// "" when the body is read and validated, else "CODE message".
std::string refusal_of(const json& body) {
    // Reading and validation run inside one call, so a number that does not fit and a broken rule
    // come back in the same "CODE message" form.
    return app_error_of([&] {
        PrintTemplate t = template_from_json(body);
        validate_template(t);
    });
}

}  // namespace

TEST(PrintTemplateValidation, RefusesEachBrokenRuleWithItsMessage) {
    // Each change is applied to its own fresh valid body, so a case breaks one rule and the
    // message can be pinned to it.
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string error;  // "" passes
    };
    // 4294967308 is 2^32 + 12: cut to 32 bits it would be 12 and pass, so it must be refused at
    // full width. 1e20 and 2^63 do not fit a signed 64-bit integer and get a message naming the
    // field. 12.9 passes as a margin. The empty body shows that the target is checked before the
    // code, and its message ends in "/" because type and key are both empty. A paper size of 0 by
    // 0 is fine for A4, while CUSTOM needs both measures.
    const Case cases[] = {
        {"valid", [](json&) {}, ""},
        {"empty body", [](json& b) { b = json::object(); }, "未知的打印目标：/"},
        {"target of another type", [](json& b) { b["target_type"] = "REPORT"; }, "未知的打印目标：REPORT/SAL_OUT"},
        {"no code", [](json& b) { b.erase("code"); }, "模板编码不能为空"},
        {"no name", [](json& b) { b["name"] = ""; }, "模板名称不能为空"},
        {"lower-case page size", [](json& b) { b["page_size"] = "a4"; }, "纸张只能是 A4、A5 或自定义"},
        {"page size with a blank", [](json& b) { b["page_size"] = "A4 "; }, "纸张只能是 A4、A5 或自定义"},
        {"mixed-case orientation", [](json& b) { b["orientation"] = "Landscape"; }, "纸张方向只能是纵向或横向"},
        {"custom without height", [](json& b) { b["page_size"] = "CUSTOM"; b["paper_width_mm"] = 210; b["paper_height_mm"] = 0; },
         "自定义纸张必须填写宽高"},
        {"custom too wide", [](json& b) { b["page_size"] = "CUSTOM"; b["paper_width_mm"] = 1001; b["paper_height_mm"] = 10; },
         "纸张宽高需在 0-1000mm 之间"},
        {"A4 without size", [](json& b) { b["paper_width_mm"] = 0; b["paper_height_mm"] = 0; }, ""},
        {"A4 1001 wide", [](json& b) { b["paper_width_mm"] = 1001; }, "纸张宽高需在 0-1000mm 之间"},
        {"A4 -1 high", [](json& b) { b["paper_height_mm"] = -1; }, "纸张宽高需在 0-1000mm 之间"},
        {"margin 0", [](json& b) { b["margin_mm"] = 0; }, ""},
        {"margin 50", [](json& b) { b["margin_mm"] = 50; }, ""},
        {"margin 51", [](json& b) { b["margin_mm"] = 51; }, "页边距需在 0-50mm 之间"},
        {"margin -1", [](json& b) { b["margin_mm"] = -1; }, "页边距需在 0-50mm 之间"},
        {"margin 2^32 + 12", [](json& b) { b["margin_mm"] = 4294967308LL; }, "页边距需在 0-50mm 之间"},
        {"margin 12.9", [](json& b) { b["margin_mm"] = 12.9; }, ""},
        {"paper kind", [](json& b) { b["paper_kind"] = "ROLL"; }, "纸张类型只能是单页纸或连续纸"},
        {"scale mode", [](json& b) { b["scale_mode"] = "fit_width"; }, "缩放方式只能是按纸宽自适应或原始尺寸"},
        {"font 6", [](json& b) { b["font_size_pt"] = 6; }, ""},
        {"font 24", [](json& b) { b["font_size_pt"] = 24; }, ""},
        {"font 5", [](json& b) { b["font_size_pt"] = 5; }, "字号需在 6-24pt 之间"},
        {"font 25", [](json& b) { b["font_size_pt"] = 25; }, "字号需在 6-24pt 之间"},
        {"header of 500 Chinese characters", [](json& b) { b["header_text"] = chars("中", 500); }, ""},
        {"header of 501", [](json& b) { b["header_text"] = chars("中", 501); }, "页眉页脚不能超过 500 个字符"},
        {"footer of 501", [](json& b) { b["footer_text"] = chars("a", 501); }, "页眉页脚不能超过 500 个字符"},
        {"columns absent", [](json& b) { b.erase("columns"); }, "模板至少需要配置一列"},
        {"columns null", [](json& b) { b["columns"] = nullptr; }, "模板至少需要配置一列"},
        {"columns an object", [](json& b) { b["columns"] = {{"column_key", "qty"}}; }, "模板至少需要配置一列"},
        {"columns empty", [](json& b) { b["columns"] = json::array(); }, "模板至少需要配置一列"},
        {"column of another target", [](json& b) { b["columns"][0]["column_key"] = "foo"; }, "打印目标不包含列：foo"},
        {"column twice", [](json& b) { b["columns"].push_back({{"column_key", "qty"}}); }, "列重复：qty"},
        {"width 500", [](json& b) { b["columns"][0]["width_mm"] = 500; }, ""},
        {"width 501", [](json& b) { b["columns"][0]["width_mm"] = 501; }, "列宽需在 0-500mm 之间"},
        {"width 2^32 + 12", [](json& b) { b["columns"][0]["width_mm"] = 4294967308LL; }, "列宽需在 0-500mm 之间"},
        {"align lower case", [](json& b) { b["columns"][0]["align"] = "left"; }, "列对齐只能是左对齐、居中或右对齐"},
        {"column font 0", [](json& b) { b["columns"][0]["font_size_pt"] = 0; }, ""},
        {"column font 5", [](json& b) { b["columns"][0]["font_size_pt"] = 5; }, "列字号需为 0 或 6-24pt"},
        {"number beyond 64 bits", [](json& b) { b["margin_mm"] = 1e20; }, "数值超出范围: margin_mm"},
        {"version beyond 64 bits", [](json& b) { b["version"] = 9223372036854775808ULL; }, "数值超出范围: version"},
    };
    for (const Case& c : cases) {
        json body = valid_body();
        c.change(body);
        // All refusals here share one code, so the table holds just the message; an empty error
        // must stay empty, without the prefix.
        const std::string want = c.error.empty() ? "" : "INVALID_INPUT " + c.error;
        EXPECT_EQ(refusal_of(body), want) << c.name;
    }
}

TEST(PrintTemplateValidation, AWronglyTypedMemberIsAJsonTypeError) {
    // These fail on the JSON type, not on a rule. A null code throws, while a missing code is read
    // as empty and refused by validation. Null "columns" does not throw either: the table above
    // expects the message about needing one column.
    const std::function<void(json&)> changes[] = {
        [](json& b) { b["show_page_no"] = 1; },
        [](json& b) { b["margin_mm"] = "12"; },
        [](json& b) { b["code"] = nullptr; },
        [](json& b) { b["columns"][0] = "qty"; },
        [](json& b) { b = json::array(); },
    };
    for (const auto& change : changes) {
        json body = valid_body();
        change(body);
        // Only the reader is called, so the exception has to come from there, before any rule is
        // looked at. It is the JSON library's own type, not an application error.
        EXPECT_THROW(template_from_json(body), json::type_error) << body.dump();
    }
}

TEST(PrintTemplateValidation, NumbersColumnsAndFillsEmptyAlignsFromTheCatalogue) {
    json body = valid_body();
    // Positions 5, 2 and 2 are both out of order and duplicated. They are neither refused nor used
    // for sorting: the list order wins and the columns become 1, 2 and 3.
    body["columns"] = {{{"column_key", "item_name"}, {"position", 5}},
                       {{"column_key", "qty"}, {"position", 2}, {"align", ""}},
                       {{"column_key", "amount_cents"}, {"position", 2}}};
    PrintTemplate t = template_from_json(body);
    // Validation works on t in place, filling in positions and aligns. It returns a reference to
    // the catalogue's own entry, not a copy, which is why the addresses can be compared.
    EXPECT_EQ(&validate_template(t), find_print_target("DOC", "SAL_OUT"));
    // ASSERT stops the test here if the size is wrong, before the loop indexes the columns.
    ASSERT_EQ(t.columns.size(), 3u);
    const std::pair<const char*, const char*> want[] = {{"item_name", "LEFT"}, {"qty", "RIGHT"}, {"amount_cents", "LEFT"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.columns[i].column_key, want[i].first);
        EXPECT_EQ(t.columns[i].position, static_cast<std::int64_t>(i + 1));
        // A column without the key takes the record's "LEFT", not the catalogue's RIGHT.
        EXPECT_EQ(t.columns[i].align, want[i].second);
    }
}

TEST(PrintTemplate, BuiltInDefaultCarriesEveryCatalogueColumnAndUnknownTargetsGetAnEmptyTable) {
    const PrintTemplate t = builtin_template("DOC", "SAL_OUT");
    // Id 0 and version 0 set the built-in template apart from stored ones, whose version starts at
    // 1.
    EXPECT_EQ(t.id, 0);
    EXPECT_EQ(t.version, 0);
    EXPECT_EQ(t.code, "builtin:DOC/SAL_OUT");
    EXPECT_EQ(t.name, "销售出库单（内置默认）");
    EXPECT_EQ(t.page_size, "A4");
    EXPECT_EQ(t.margin_mm, 12);
    EXPECT_EQ(t.font_size_pt, 10);
    EXPECT_FALSE(t.is_default);
    // Tied to the catalogue: adding a column to SAL_OUT, or moving qty in it, changes the
    // expectations from here on.
    ASSERT_EQ(t.columns.size(), 11u);
    EXPECT_EQ(t.columns[5].column_key, "qty");
    // Positions count from 1, so the column at index 5 has position 6.
    EXPECT_EQ(t.columns[5].position, 6);
    EXPECT_EQ(t.columns[5].align, "RIGHT");
    EXPECT_EQ(t.columns[5].width_mm, 14);

    // An unknown target raises no error here, unlike in validation. The code still names the
    // target that was asked for, and the table simply has no columns.
    const PrintTemplate unknown = builtin_template("DOC", "NOPE");
    EXPECT_EQ(unknown.code, "builtin:DOC/NOPE");
    EXPECT_EQ(unknown.name, "通用表格");
    EXPECT_TRUE(unknown.columns.empty());
    EXPECT_EQ(unknown.version, 0);
    EXPECT_TRUE(effective_columns(unknown).empty());
}

TEST(PrintTemplate, EffectiveColumnsAreTheVisibleKnownOnesByPosition) {
    PrintTemplate t = builtin_template("DOC", "SAL_OUT");
    // "gone" is dropped because the catalogue does not have it, and item_name because it is not
    // visible. That leaves qty 3, item_code 3 and unit 0, which sort to unit, qty, item_code.
    t.columns = {
        {"qty", 3, true, 30, "", 12, true},
        {"gone", 1, true, 10, "LEFT", 0, false},
        {"item_name", 2, false, 10, "LEFT", 0, false},
        {"item_code", 3, true, 0, "CENTER", 0, false},
        {"unit", 0, true, 5, "RIGHT", 0, false},
    };
    const auto columns = effective_columns(t);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].def.key, "unit");
    // This needs a stable sort: qty and item_code both have position 3, and qty is listed first.
    EXPECT_EQ(columns[1].def.key, "qty");  // equal positions keep their list order
    EXPECT_EQ(columns[1].def.label, "数量");
    EXPECT_EQ(columns[1].align, "RIGHT");  // empty: the catalogue's
    // The template's own width is used, not the 14 that the catalogue gives for qty.
    EXPECT_EQ(columns[1].width_mm, 30);
    EXPECT_EQ(columns[1].font_size_pt, 12);
    EXPECT_TRUE(columns[1].bold);
    EXPECT_EQ(columns[2].def.key, "item_code");
    EXPECT_EQ(columns[2].align, "CENTER");
}

TEST(PrintTemplate, JsonFormCarriesEveryFieldAndReadsBackTheSame) {
    // Most of the values set below differ from the record's defaults, so a field lost on the way
    // out or back would show.
    json body = valid_body();
    body["page_size"] = "CUSTOM";
    body["paper_width_mm"] = 80;
    body["paper_height_mm"] = 200;
    body["paper_kind"] = "CONTINUOUS";
    body["show_page_no"] = false;
    body["is_default"] = true;
    body["active"] = false;
    body["version"] = 7;
    body["id"] = 99;  // never read
    const PrintTemplate t = template_from_json(body);
    const json out = template_to_json(t);
    // Guards against a field missing from the JSON form. A new field in the record has to be
    // written there and counted here.
    EXPECT_EQ(out.size(), 24u);
    EXPECT_EQ(out["id"], 0);
    EXPECT_EQ(out["paper_kind"], "CONTINUOUS");
    EXPECT_EQ(out["version"], 7);
    EXPECT_EQ(out["active"], false);
    // The body was read but not validated, so position is still 0, and the absent align is the
    // record's "LEFT" instead of the catalogue's RIGHT.
    EXPECT_EQ(out["columns"][0],
              json({{"column_key", "qty"}, {"position", 0}, {"visible", true}, {"width_mm", 0}, {"align", "LEFT"},
                    {"font_size_pt", 0}, {"bold", false}}));
    // Compares the JSON forms, which covers all the written fields at once. It holds for the id
    // because that is 0 here; a stored template's id would not survive, as the reader ignores it.
    EXPECT_EQ(template_to_json(template_from_json(out)), out);
}
