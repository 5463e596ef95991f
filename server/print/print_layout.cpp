/*
 * Works out how a table fits its paper: page size, printable width, table width, then scale,
 * resulting font size and at most one warning. Lengths are whole millimetres and the scale a whole
 * percentage. Nothing is rejected; unusable paper sizes fall back to A4 and problems are reported
 * in the layout.
 */
#include "print/print_layout.h"

#include <cstdio>
#include <utility>

namespace vantri {

namespace {

constexpr std::int64_t kAutoColumnWidthMm = 18;
constexpr std::int64_t kMinScalePercent = 10;
constexpr std::int64_t kMinReadableFontHundredths = 700;  // 7 pt at 100 %

// The side length minus both margins, 0 when nothing is left.
std::int64_t inner(std::int64_t side, std::int64_t margin) {
    const std::int64_t left = side - 2 * margin;
    return left < 1 ? 0 : left;
}

// "%f" writes six decimals, so 5.67 appears as 5.670000.
std::string fixed_six(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

}  // namespace

PrintLayout compute_print_layout(const PrintTemplate& t, const std::vector<EffectivePrintColumn>& columns) {
    PrintLayout layout;
    std::int64_t w = 210;
    std::int64_t h = 297;
    bool paper_missing = false;
    if (t.page_size == "A5") {
        w = 148;
        h = 210;
    } else if (t.page_size == "CUSTOM") {
        if (t.paper_width_mm >= 1 && t.paper_height_mm >= 1) {
            w = t.paper_width_mm;
            h = t.paper_height_mm;
        } else {
            // w and h keep their A4 values; the flag only leads to the warning below.
            paper_missing = true;
        }
    }
    // Applies to custom paper too, whose width and height are taken as the portrait ones.
    if (t.orientation == "LANDSCAPE") std::swap(w, h);
    layout.width_mm = w;
    layout.height_mm = h;
    layout.printable_width_mm = inner(w, t.margin_mm);

    for (const EffectivePrintColumn& column : columns) {
        if (column.width_mm >= 1) {
            layout.table_width_mm += column.width_mm;
        } else {
            ++layout.auto_columns;
            layout.table_width_mm += kAutoColumnWidthMm;
        }
    }

    const bool continuous = t.paper_kind == "CONTINUOUS";
    // Continuous paper is not scaled, whatever the template's scale mode says.
    const bool fit = t.scale_mode == "FIT_WIDTH" && !continuous;
    const bool overflows = layout.table_width_mm > layout.printable_width_mm;
    if (fit && overflows && layout.table_width_mm > 0) {
        // Division rounds down so the scaled table stays within the page: 190 mm for a 300 mm
        // table gives 63 %, or 189 mm. The minimum below also covers a printable width of 0, and
        // there the table may still be too wide.
        layout.scale_percent = layout.printable_width_mm * 100 / layout.table_width_mm;
        if (layout.scale_percent < kMinScalePercent) layout.scale_percent = kMinScalePercent;
    }
    if (overflows) layout.overflow_mm = layout.table_width_mm - layout.printable_width_mm;
    // Percent times points gives hundredths of a point, so the limit is compared in integers: 63 %
    // of 9 pt is 567, below 700.
    const std::int64_t font_hundredths = layout.scale_percent * t.font_size_pt;
    layout.effective_font_pt = static_cast<double>(font_hundredths) / 100.0;
    // h is the width the page would have if turned. A4 portrait with 10 mm margins offers 277 mm
    // that way, enough for a 250 mm table.
    layout.suggest_landscape = overflows && inner(h, t.margin_mm) >= layout.table_width_mm;

    // The first match wins, so missing paper hides an overflow warning, though overflow_mm is
    // still set. The font check is reached only when the table was scaled to fit.
    if (paper_missing) {
        layout.warn = "paper_unknown";
        layout.warn_text = "自定义纸张宽高缺失，已按 A4 处理";
    } else if (continuous && overflows) {
        layout.warn = "continuous_overflow";
        layout.warn_text = "连续纸固定原始尺寸与套打位置，超出可打印宽度 " + std::to_string(layout.overflow_mm) +
                           "mm，请调整纸宽或精简列；不会自动缩放";
    } else if (overflows && !fit) {
        layout.warn = "original_overflow";
        layout.warn_text = "原始尺寸超出可打印宽度 " + std::to_string(layout.overflow_mm) +
                           "mm，请改横向或精简列，否则内容会被裁切";
    } else if (overflows && font_hundredths < kMinReadableFontHundredths) {
        layout.warn = "font_too_small";
        layout.warn_text = "按纸宽缩放后字号约 " + fixed_six(layout.effective_font_pt) +
                           "pt，低于 7pt 不易阅读，建议改横向或精简列";
    }
    return layout;
}

}  // namespace vantri
