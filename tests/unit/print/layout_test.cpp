// Page layout of a template's table: paper size and orientation, printable width, table
// width, zoom, font size, landscape hint and the one warning, over a table of cases.
#include "print/print_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;

namespace {

// Only the width matters to these cases; the other fields get fixed values. A width of 0 makes an
// automatic column, which the layout counts and gives a width of its own.
std::vector<EffectivePrintColumn> widths(std::initializer_list<std::int64_t> mm) {
    std::vector<EffectivePrintColumn> columns;
    for (std::int64_t w : mm) columns.push_back({{}, w, "LEFT", 0, false});
    return columns;
}

PrintTemplate document_template() { return builtin_template("DOC", "SAL_OUT"); }

struct Case {
    const char* name;
    PrintTemplate tmpl;
    std::vector<EffectivePrintColumn> columns;
    PrintLayout want;
};

// Fills PrintLayout by position, so the parameters must stay in the order of its members. Most are
// integers, and a swapped pair would compile without complaint.
PrintLayout expect(std::int64_t w, std::int64_t h, std::int64_t printable, std::int64_t table, std::int64_t autos,
                   std::int64_t overflow, std::int64_t scale, double font, bool landscape, std::string warn = "",
                   std::string warn_text = "") {
    return {w, h, printable, table, autos, overflow, scale, font, landscape, std::move(warn), std::move(warn_text)};
}

}  // namespace

TEST(PrintLayout, FitsTheTableToThePaperAndWarnsWhenItCannot) {
    const PrintTemplate builtin = document_template();
    const auto builtin_columns = effective_columns(builtin);

    // Each variant starts as a copy of the built-in template and changes only the fields its case
    // is about, so any difference in the result comes from them.
    PrintTemplate original = builtin;
    original.scale_mode = "ORIGINAL";
    PrintTemplate a5 = builtin;
    a5.page_size = "A5";
    PrintTemplate landscape = builtin;
    landscape.orientation = "LANDSCAPE";
    PrintTemplate continuous = builtin;
    continuous.page_size = "CUSTOM";
    continuous.paper_width_mm = 80;
    continuous.paper_height_mm = 200;
    // Without margins the whole 80 mm are printable. The 40 and 60 mm columns overflow by 20 mm,
    // yet the zoom stays at 100 because continuous paper is not scaled.
    continuous.margin_mm = 0;
    continuous.paper_kind = "CONTINUOUS";
    PrintTemplate unknown_paper = builtin;
    unknown_paper.page_size = "CUSTOM";
    PrintTemplate unknown_landscape = unknown_paper;
    unknown_landscape.orientation = "LANDSCAPE";
    unknown_landscape.paper_width_mm = 80;  // height still missing
    PrintTemplate no_room = builtin;
    // 210 - 2 * 200 is negative, and the printable width is expected as 0. The zoom then rests at
    // its floor of 10 percent, giving 24 * 10 / 100 = 2.4 pt.
    no_room.margin_mm = 200;  // nothing left between the margins
    no_room.font_size_pt = 24;
    PrintTemplate lower_case = builtin;
    // Names are matched by exact case: "a5" and "landscape" are not recognised, and the case
    // expects upright A4.
    lower_case.page_size = "a5";
    lower_case.orientation = "landscape";

    // The zoom is printable width * 100 / table width, rounded down: 186 * 100 / 210 gives 88, and
    // 10 pt becomes 8.8 pt. Two rows stand on either side of the 7 pt limit. A table of 186 * 100
    // / 70 = 265 mm gives 70 percent and exactly 7.0 pt, with no warning; 268 mm gives 69 percent
    // and 6.9 pt, which warns.
    const Case cases[] = {
        {"built-in document template", builtin, builtin_columns,
         expect(210, 297, 186, 210, 0, 24, 88, 8.8, true)},
        {"original size", original, builtin_columns,
         expect(210, 297, 186, 210, 0, 24, 100, 10.0, true, "original_overflow",
                "原始尺寸超出可打印宽度 24mm，请改横向或精简列，否则内容会被裁切")},
        {"A5", a5, builtin_columns,
         expect(148, 210, 124, 210, 0, 86, 59, 5.9, false, "font_too_small",
                "按纸宽缩放后字号约 5.900000pt，低于 7pt 不易阅读，建议改横向或精简列")},
        {"A4 landscape", landscape, builtin_columns, expect(297, 210, 273, 210, 0, 0, 100, 10.0, false)},
        {"continuous custom paper", continuous, widths({40, 60}),
         expect(80, 200, 80, 100, 0, 20, 100, 10.0, true, "continuous_overflow",
                "连续纸固定原始尺寸与套打位置，超出可打印宽度 20mm，请调整纸宽或精简列；不会自动缩放")},
        {"custom paper without size", unknown_paper, widths({400}),
         expect(210, 297, 186, 400, 0, 214, 46, 4.6, false, "paper_unknown", "自定义纸张宽高缺失，已按 A4 处理")},
        {"custom paper without height, landscape", unknown_landscape, widths({10}),
         expect(297, 210, 273, 10, 0, 0, 100, 10.0, false, "paper_unknown", "自定义纸张宽高缺失，已按 A4 处理")},
        {"scale 70 at 10 pt", builtin, widths({186 * 100 / 70}), expect(210, 297, 186, 265, 0, 79, 70, 7.0, true)},
        {"scale 69 at 10 pt", builtin, widths({268}),
         expect(210, 297, 186, 268, 0, 82, 69, 6.9, true, "font_too_small",
                "按纸宽缩放后字号约 6.900000pt，低于 7pt 不易阅读，建议改横向或精简列")},
        {"more than ten times too wide", builtin, widths({500, 500, 500, 500}),
         expect(210, 297, 186, 2000, 0, 1814, 10, 1.0, false, "font_too_small",
                "按纸宽缩放后字号约 1.000000pt，低于 7pt 不易阅读，建议改横向或精简列")},
        {"no printable width", no_room, widths({30}),
         expect(210, 297, 0, 30, 0, 30, 10, 2.4, false, "font_too_small",
                "按纸宽缩放后字号约 2.400000pt，低于 7pt 不易阅读，建议改横向或精简列")},
        {"no printed columns", builtin, {}, expect(210, 297, 186, 0, 0, 0, 100, 10.0, false)},
        {"columns without width", builtin, widths({0, 0, 0, 30}), expect(210, 297, 186, 84, 3, 0, 100, 10.0, false)},
        {"exactly the printable width", builtin, widths({186}), expect(210, 297, 186, 186, 0, 0, 100, 10.0, false)},
        {"lower-case A5 and landscape", lower_case, widths({10}), expect(210, 297, 186, 10, 0, 0, 100, 10.0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintLayout got = compute_print_layout(c.tmpl, c.columns);
        EXPECT_EQ(got.width_mm, c.want.width_mm);
        EXPECT_EQ(got.height_mm, c.want.height_mm);
        EXPECT_EQ(got.printable_width_mm, c.want.printable_width_mm);
        // Automatic columns count 18 mm each: three of them and one of 30 mm make 84 mm.
        EXPECT_EQ(got.table_width_mm, c.want.table_width_mm);
        EXPECT_EQ(got.auto_columns, c.want.auto_columns);
        EXPECT_EQ(got.overflow_mm, c.want.overflow_mm);
        // Never below 10: a table of 2000 mm would need 186 * 100 / 2000 = 9 percent.
        EXPECT_EQ(got.scale_percent, c.want.scale_percent);
        EXPECT_DOUBLE_EQ(got.effective_font_pt, c.want.effective_font_pt);
        // In these cases the hint is set when the table overflows but would fit the paper turned
        // sideways. 210 mm fits the 273 mm of turned A4, while turned A5 offers only 186 mm and
        // gets no hint.
        EXPECT_EQ(got.suggest_landscape, c.want.suggest_landscape);
        // Only one warning is reported. Custom paper without a size keeps "paper_unknown" even
        // where the font shrinks to 4.6 pt, which would otherwise warn as too small.
        EXPECT_EQ(got.warn, c.want.warn);
        EXPECT_EQ(got.warn_text, c.want.warn_text);
    }
}

TEST(PrintLayout, TheSmallestZoomWarnsForEveryBaseFontATemplateMayHave) {
    PrintTemplate t = document_template();
    for (std::int64_t font = 6; font <= 24; ++font) {
        t.font_size_pt = font;
        // 186 * 100 / 5000 is 3, so the floor of 10 percent applies. Even the largest font, 24 pt,
        // then prints at 2.4 pt, below the 7 pt limit.
        const PrintLayout got = compute_print_layout(t, widths({5000}));
        EXPECT_EQ(got.scale_percent, 10) << font;
        EXPECT_EQ(got.warn, "font_too_small") << font;
    }
}
