// The print template record: the stored page layout of one print target (paper,
// orientation, margins, base font, header and footer texts, and the catalogue columns it
// prints with their widths, alignment and emphasis); its JSON form; the built-in default
// that stands in when a target has no stored template; and the effective columns that
// layout and rendering work from. All functions here are pure apart from the catalogue.
//
// Numbers are held as 64-bit integers, as a body gives them, so that validation judges
// the value that was sent: a margin of 4294967308 is refused, never wrapped into range.
#pragma once

#include "print/print_targets.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

struct PrintTemplateColumn {
    std::string column_key;
    std::int64_t position = 0;
    bool visible = true;
    std::int64_t width_mm = 0;  // 0: no fixed width
    std::string align = "LEFT";  // empty: the catalogue column's
    std::int64_t font_size_pt = 0;  // 0: the template's base size
    bool bold = false;
};

struct PrintTemplate {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::string target_type;
    std::string target_key;
    std::string page_size = "A4";  // "A4", "A5" or "CUSTOM"
    std::string orientation = "PORTRAIT";  // or "LANDSCAPE"
    std::int64_t paper_width_mm = 0;
    std::int64_t paper_height_mm = 0;
    std::int64_t margin_mm = 12;
    std::string paper_kind = "SHEET";  // or "CONTINUOUS"
    std::string scale_mode = "FIT_WIDTH";  // or "ORIGINAL"
    std::int64_t font_size_pt = 10;
    std::string header_text;
    std::string footer_text;
    bool show_page_no = true;
    bool is_default = false;
    bool active = true;
    std::int64_t version = 1;
    std::string created_at;
    std::string created_by;
    std::string updated_at;
    std::string updated_by;
    std::vector<PrintTemplateColumn> columns;
};

// A visible template column joined with its catalogue column.
struct EffectivePrintColumn {
    PrintColumnDef def;
    std::int64_t width_mm = 0;
    std::string align;  // the template column's, else the catalogue column's
    std::int64_t font_size_pt = 0;
    bool bold = false;
};

// Reads a request body. Absent keys keep the record's defaults; `id` and the stamps are
// never read; `columns` counts only when it is an array. A body or column element that
// is not an object, or a member of the wrong JSON type, raises the JSON library's type
// error; a number beyond 64 bits raises INVALID_INPUT "数值超出范围: " + key. A fraction
// is dropped.
PrintTemplate template_from_json(const nlohmann::json& body);
nlohmann::json template_to_json(const PrintTemplate& tmpl);
nlohmann::json template_column_to_json(const PrintTemplateColumn& column);

// The target's built-in default: A4 portrait, margin 12, font 10, id 0, version 0, code
// "builtin:" + type + "/" + key, every catalogue column with its default width and align.
// For a target the catalogue lacks: named "通用表格" with no columns.
PrintTemplate builtin_template(std::string_view target_type, std::string_view target_key);

// The visible columns ordered by position (stable), joined with the catalogue; columns
// whose key the target lacks are left out, and so is everything when the target is unknown.
std::vector<EffectivePrintColumn> effective_columns(const PrintTemplate& tmpl);

}  // namespace vantri
