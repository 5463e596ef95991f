/*
 * Answers a print request with one JSON model of the page. The handler settles target, permission
 * and template in turn, then lets render_document or render_report write the content into a local
 * PrintRender. That render is the shared state: the producer adds rows and its own placeholders,
 * the handler adds the common ones, and only then are the header and footer texts filled. The
 * columns derived from the template feed both the column list and the layout, so the two agree.
 */
#include "print/render_endpoint.h"

#include "core/app_error.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "core/settings.h"
#include "core/text/time_text.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "print/placeholders.h"
#include "print/print_layout.h"
#include "print/print_template_service.h"
#include "print/render_document.h"
#include "print/render_report.h"

namespace vantri {

namespace {

// Key, label and type come from the column's definition, while align, width, font size and bold
// are the effective values.
nlohmann::json column_to_json(const EffectivePrintColumn& column) {
    return {{"key", column.def.key},
            {"label", column.def.label},
            {"type", column.def.type},
            {"align", column.align},
            {"width_mm", column.width_mm},
            {"font_size_pt", column.font_size_pt},
            {"bold", column.bold}};
}

nlohmann::json layout_to_json(const PrintTemplate& t, const PrintLayout& layout) {
    return {{"page_size", t.page_size},
            {"orientation", t.orientation},
            {"paper_kind", t.paper_kind},
            {"scale_mode", t.scale_mode},
            {"width_mm", layout.width_mm},
            {"height_mm", layout.height_mm},
            {"margin_mm", t.margin_mm},
            {"printable_width_mm", layout.printable_width_mm},
            {"table_width_mm", layout.table_width_mm},
            {"auto_columns", layout.auto_columns},
            {"overflow_mm", layout.overflow_mm},
            {"scale_percent", layout.scale_percent},
            {"effective_font_pt", layout.effective_font_pt},
            {"suggest_landscape", layout.suggest_landscape},
            {"warn", layout.warn},
            {"warn_text", layout.warn_text}};
}

// An id of 0 or below marks the built-in template. Any other one reads DEFAULT whenever it is the
// default, even if the request named it by template_id.
const char* template_source(const PrintTemplate& t) {
    if (t.id <= 0) return "BUILTIN";
    return t.is_default ? "DEFAULT" : "EXPLICIT";
}

}  // namespace

void print_render_handler(const PrintTemplateService& templates, const PrintSources& sources,
                          const httplib::Request& req, httplib::Response& res) {
    const std::string target_type = query_param(req, "target_type");
    const std::string target_key = query_param(req, "target_key");
    const PrintTargetDef* target = find_print_target(target_type, target_key);
    if (target == nullptr) throw AppError("INVALID_INPUT", "未知的打印目标：" + target_type + "/" + target_key);

    const char* permission = print_target_permission(*target);
    // The permission depends on the target, so it is tested here. It comes before the template and
    // content steps, so a refused role causes no document or report to be read.
    if (!role_has_permission(request_context().role, permission)) {
        send_error(res, "FORBIDDEN", std::string("没有权限查看该数据: ") + permission);
        return;
    }

    // An absent template_id arrives as 0, which stands for no explicit choice.
    const std::int64_t template_id = query_int(req, "template_id", 0, int_policy::kPrint);
    const PrintTemplate tmpl = templates.resolve(target->type, target->key, template_id);

    PrintRender render;
    render.title = target->name;
    if (target->type == "DOC") {
        render_document(sources, *target, req, render);
    } else {
        render_report(sources, *target, req, render);
    }

    const CompanyInfo company = company_info(sources.settings);
    // Set after the producer has run: "period" copies the subtitle it wrote, and these assignments
    // replace any equal key it has set.
    render.placeholders["title"] = render.title;
    render.placeholders["date"] = today_text();
    render.placeholders["printed_at"] = now_text();
    render.placeholders["period"] = render.subtitle;
    render.placeholders["company_name"] = company.company_name;
    render.placeholders["company_phone"] = company.company_phone;
    render.placeholders["company_address"] = company.company_address;

    const std::vector<EffectivePrintColumn> columns = effective_columns(tmpl);
    nlohmann::json column_list = nlohmann::json::array();
    for (const EffectivePrintColumn& column : columns) column_list.push_back(column_to_json(column));
    const PrintLayout layout = compute_print_layout(tmpl, columns);

    // The fallback tests the filled text, so a template whose placeholders leave nothing behind
    // also shows the company name.
    std::string header_text = fill_placeholders(tmpl.header_text, render.placeholders);
    if (header_text.empty()) header_text = company.company_name;

    // The header fields, totals and rows are moved because this is their last use; the
    // placeholders stay in place for the footer.
    send_json(res, {{"target", {{"type", target->type}, {"key", target->key}, {"name", target->name}}},
                    {"template", template_to_json(tmpl)},
                    {"template_source", template_source(tmpl)},
                    {"columns", std::move(column_list)},
                    {"layout", layout_to_json(tmpl, layout)},
                    {"title", render.title},
                    {"subtitle", render.subtitle},
                    {"printed_at", now_text()},
                    {"header_text", std::move(header_text)},
                    {"footer_text", fill_placeholders(tmpl.footer_text, render.placeholders)},
                    {"header_fields", std::move(render.header_fields)},
                    {"totals", std::move(render.totals)},
                    {"rows", std::move(render.rows)}});
}

}  // namespace vantri
