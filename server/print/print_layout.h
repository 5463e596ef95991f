// How a template's table fits its paper: page size after orientation, the width between
// the margins, the width the printed columns need, the overflow, the zoom that fits the
// table when the template asks for it, the font size that results, whether turning the
// page would help, and at most one warning for the user. The server only computes these
// figures; the client lays the pages out. A pure function: it never fails and never
// refuses a print.
#pragma once

#include "print/print_template.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantri {

struct PrintLayout {
    std::int64_t width_mm = 210;  // after orientation
    std::int64_t height_mm = 297;
    std::int64_t printable_width_mm = 186;  // never below 0
    std::int64_t table_width_mm = 0;  // a column without a width counts 18 mm
    std::int64_t auto_columns = 0;  // printed columns without a width
    std::int64_t overflow_mm = 0;  // unscaled excess over the printable width
    std::int64_t scale_percent = 100;  // 10 to 100
    double effective_font_pt = 10.0;
    bool suggest_landscape = false;
    std::string warn;  // "", "paper_unknown", "continuous_overflow", "original_overflow", "font_too_small"
    std::string warn_text;
};

// `columns` are the columns that will be printed; only their widths count.
PrintLayout compute_print_layout(const PrintTemplate& tmpl, const std::vector<EffectivePrintColumn>& columns);

}  // namespace vantri
