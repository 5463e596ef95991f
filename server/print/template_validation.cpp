/*
 * Checks and normalises a print template, throwing at the first broken rule. validate_template
 * finds the target first, because the column checks need its catalogue, then tests the page
 * settings and texts. Last it hands the columns to validate_columns, which also writes aligns and
 * positions into the caller's template.
 */
#include "print/template_validation.h"

#include "core/app_error.h"
#include "core/text/utf8_text.h"

#include <initializer_list>
#include <set>
#include <string_view>

namespace vantri {

namespace {

constexpr std::size_t kMaxHeaderFooterChars = 500;

// Marked noreturn because its callers count on it: after a null check that refuses, the pointer is
// dereferenced without a further test.
[[noreturn]] void refuse(std::string message) { throw AppError("INVALID_INPUT", std::move(message)); }

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    for (std::string_view a : allowed) {
        if (value == a) return true;
    }
    return false;
}

// Both bounds are allowed: for 6 to 24, the values 6 and 24 pass while 5 and 25 do not.
bool outside(std::int64_t value, std::int64_t low, std::int64_t high) { return value < low || value > high; }

void validate_columns(const PrintTargetDef& target, std::vector<PrintTemplateColumn>& columns) {
    std::set<std::string> seen;
    std::int64_t position = 0;
    for (PrintTemplateColumn& column : columns) {
        const PrintColumnDef* def = find_print_column(target, column.column_key);
        if (def == nullptr) refuse("打印目标不包含列：" + column.column_key);
        if (!seen.insert(column.column_key).second) refuse("列重复：" + column.column_key);
        if (outside(column.width_mm, 0, 500)) refuse("列宽需在 0-500mm 之间");
        // Filled in before the keyword test, so the catalogue's align is checked as well. If a
        // later column is refused, the earlier ones keep the align and position already written.
        if (column.align.empty()) column.align = def->align;
        if (!one_of(column.align, {"LEFT", "CENTER", "RIGHT"})) refuse("列对齐只能是左对齐、居中或右对齐");
        // 0 needs its own exemption because it lies outside 6 to 24.
        if (column.font_size_pt != 0 && outside(column.font_size_pt, 6, 24)) refuse("列字号需为 0 或 6-24pt");
        column.position = ++position;
    }
}

}  // namespace

const PrintTargetDef& validate_template(PrintTemplate& t) {
    const PrintTargetDef* target = find_print_target(t.target_type, t.target_key);
    if (target == nullptr) refuse("未知的打印目标：" + t.target_type + "/" + t.target_key);
    if (t.code.empty()) refuse("模板编码不能为空");
    if (t.name.empty()) refuse("模板名称不能为空");
    if (!one_of(t.page_size, {"A4", "A5", "CUSTOM"})) refuse("纸张只能是 A4、A5 或自定义");
    if (!one_of(t.orientation, {"PORTRAIT", "LANDSCAPE"})) refuse("纸张方向只能是纵向或横向");
    if (t.page_size == "CUSTOM" && (t.paper_width_mm <= 0 || t.paper_height_mm <= 0)) refuse("自定义纸张必须填写宽高");
    // Applies to all page sizes: an A4 template with a paper width of 1001 is refused too, while a
    // width of 0 passes there and fails only for CUSTOM, in the test above.
    if (outside(t.paper_width_mm, 0, 1000) || outside(t.paper_height_mm, 0, 1000)) refuse("纸张宽高需在 0-1000mm 之间");
    if (outside(t.margin_mm, 0, 50)) refuse("页边距需在 0-50mm 之间");
    if (!one_of(t.paper_kind, {"SHEET", "CONTINUOUS"})) refuse("纸张类型只能是单页纸或连续纸");
    if (!one_of(t.scale_mode, {"FIT_WIDTH", "ORIGINAL"})) refuse("缩放方式只能是按纸宽自适应或原始尺寸");
    if (outside(t.font_size_pt, 6, 24)) refuse("字号需在 6-24pt 之间");
    for (const std::string* text : {&t.header_text, &t.footer_text}) {
        if (count_code_points(*text) > kMaxHeaderFooterChars) refuse("页眉页脚不能超过 500 个字符");
    }
    if (t.columns.empty()) refuse("模板至少需要配置一列");
    validate_columns(*target, t.columns);
    return *target;
}

}  // namespace vantri
