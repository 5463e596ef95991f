/*
 * Converts print templates between JSON and the record, makes the default for a target that has no
 * stored one, and joins a template's columns with the catalogue. Reading a body does not judge its
 * values; that is left to validation, so a record fresh from JSON can hold numbers out of range.
 * The built-in template and the effective columns both start from find_print_target, which ties a
 * template to the catalogue by type and key.
 */
#include "print/print_template.h"

#include "http/request_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vantri {

namespace {

PrintTemplateColumn column_from_json(const nlohmann::json& element) {
    require_json_object(element);
    PrintTemplateColumn column;
    read_json_field(element, "column_key", column.column_key);
    read_json_field(element, "position", column.position);
    read_json_field(element, "visible", column.visible);
    read_json_field(element, "width_mm", column.width_mm);
    // An absent align stays LEFT; it takes an empty string to make effective_columns use the
    // catalogue's alignment.
    read_json_field(element, "align", column.align);
    read_json_field(element, "font_size_pt", column.font_size_pt);
    read_json_field(element, "bold", column.bold);
    return column;
}

}  // namespace

PrintTemplate template_from_json(const nlohmann::json& body) {
    require_json_object(body);
    PrintTemplate t;
    read_json_field(body, "code", t.code);
    read_json_field(body, "name", t.name);
    read_json_field(body, "target_type", t.target_type);
    read_json_field(body, "target_key", t.target_key);
    read_json_field(body, "page_size", t.page_size);
    read_json_field(body, "orientation", t.orientation);
    read_json_field(body, "paper_width_mm", t.paper_width_mm);
    read_json_field(body, "paper_height_mm", t.paper_height_mm);
    read_json_field(body, "margin_mm", t.margin_mm);
    read_json_field(body, "paper_kind", t.paper_kind);
    read_json_field(body, "scale_mode", t.scale_mode);
    read_json_field(body, "font_size_pt", t.font_size_pt);
    read_json_field(body, "header_text", t.header_text);
    read_json_field(body, "footer_text", t.footer_text);
    read_json_field(body, "show_page_no", t.show_page_no);
    read_json_field(body, "is_default", t.is_default);
    read_json_field(body, "active", t.active);
    // On an update this is compared with the stored version, so a body without it claims version
    // 1.
    read_json_field(body, "version", t.version);
    const auto columns = body.find("columns");
    if (columns != body.end() && columns->is_array()) {
        for (const nlohmann::json& element : *columns) t.columns.push_back(column_from_json(element));
    }
    return t;
}

// Uses the same keys as column_from_json, so a column can be sent back as it was received.
nlohmann::json template_column_to_json(const PrintTemplateColumn& column) {
    return {{"column_key", column.column_key}, {"position", column.position}, {"visible", column.visible},
            {"width_mm", column.width_mm},     {"align", column.align},       {"font_size_pt", column.font_size_pt},
            {"bold", column.bold}};
}

nlohmann::json template_to_json(const PrintTemplate& t) {
    // Created as an array so that a template without columns gives [] and not null.
    nlohmann::json columns = nlohmann::json::array();
    for (const PrintTemplateColumn& column : t.columns) columns.push_back(template_column_to_json(column));
    return {{"id", t.id},
            {"code", t.code},
            {"name", t.name},
            {"target_type", t.target_type},
            {"target_key", t.target_key},
            {"page_size", t.page_size},
            {"orientation", t.orientation},
            {"paper_width_mm", t.paper_width_mm},
            {"paper_height_mm", t.paper_height_mm},
            {"margin_mm", t.margin_mm},
            {"paper_kind", t.paper_kind},
            {"scale_mode", t.scale_mode},
            {"font_size_pt", t.font_size_pt},
            {"header_text", t.header_text},
            {"footer_text", t.footer_text},
            {"show_page_no", t.show_page_no},
            {"is_default", t.is_default},
            {"active", t.active},
            {"version", t.version},
            {"created_at", t.created_at},
            {"created_by", t.created_by},
            {"updated_at", t.updated_at},
            {"updated_by", t.updated_by},
            {"columns", std::move(columns)}};
}

PrintTemplate builtin_template(std::string_view target_type, std::string_view target_key) {
    PrintTemplate t;
    // Id 0 and version 0 mark a template that has no row; stored ones start at version 1.
    t.id = 0;
    t.version = 0;
    t.target_type = std::string(target_type);
    t.target_key = std::string(target_key);
    t.code = "builtin:" + t.target_type + "/" + t.target_key;
    const PrintTargetDef* target = find_print_target(target_type, target_key);
    // Type, key and code are already set here, so the result still tells which target was asked
    // for.
    if (target == nullptr) {
        t.name = "通用表格";
        return t;
    }
    t.name = target->name + "（内置默认）";
    std::int64_t position = 0;
    for (const PrintColumnDef& def : target->columns) {
        PrintTemplateColumn column;
        column.column_key = def.key;
        // Positions count from 1 in catalogue order, which the sort in effective_columns then
        // preserves.
        column.position = ++position;
        column.width_mm = def.width_mm;
        column.align = def.align;
        t.columns.push_back(std::move(column));
    }
    return t;
}

std::vector<EffectivePrintColumn> effective_columns(const PrintTemplate& tmpl) {
    std::vector<EffectivePrintColumn> result;
    const PrintTargetDef* target = find_print_target(tmpl.target_type, tmpl.target_key);
    if (target == nullptr) return result;
    std::vector<PrintTemplateColumn> ordered = tmpl.columns;
    // Sorts a copy, as the template is const. Stable, so equal positions keep their order: with
    // positions 3, 1, 3 the second column comes first and the other two follow as they stood.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PrintTemplateColumn& a, const PrintTemplateColumn& b) { return a.position < b.position; });
    for (const PrintTemplateColumn& column : ordered) {
        if (!column.visible) continue;
        const PrintColumnDef* def = find_print_column(*target, column.column_key);
        if (def == nullptr) continue;
        // Only the alignment falls back to the catalogue. A width of 0 stays 0 even though def
        // carries a default width, and the layout then counts the column as one without a width.
        result.push_back({*def, column.width_mm, column.align.empty() ? def->align : column.align,
                          column.font_size_pt, column.bold});
    }
    return result;
}

}  // namespace vantri
