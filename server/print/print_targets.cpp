/*
 * Builds one list of printable targets from two sources, the document types and the report
 * catalogue, and answers lookups by walking it from the front. The list lives in a function-local
 * static, so the first caller builds it and later callers share it. The find functions return
 * pointers into that list, and a column is looked up within a target found beforehand.
 */
#include "print/print_targets.h"

#include "documents/doc_types.h"
#include "reports/report_catalogue.h"

namespace vantri {

namespace {

using Columns = std::vector<PrintColumnDef>;

// The line columns shared by every document type but cost adjustments.
Columns document_line_columns() {
    // The last figure is the default width in mm. The eleven add up to 210, more than the 186 that
    // A4 portrait leaves between 12 mm margins, so the built-in layout relies on fitting to the
    // width.
    return {
        {"line_no", "序号", "INTEGER", "LEFT", 10},
        {"item_code", "商品编码", "TEXT", "LEFT", 26},
        {"item_name", "商品名称", "TEXT", "LEFT", 40},
        {"spec", "规格", "TEXT", "LEFT", 22},
        {"unit", "单位", "TEXT", "CENTER", 10},
        {"qty", "数量", "INTEGER", "RIGHT", 14},
        {"price_cents", "单价（元）", "MONEY", "RIGHT", 18},
        {"amount_cents", "金额（录入价）", "MONEY", "RIGHT", 20},
        {"tax_rate_text", "税率", "TEXT", "CENTER", 12},
        {"tax_cents", "税额（元）", "MONEY", "RIGHT", 18},
        {"with_tax_cents", "价税合计（元）", "MONEY", "RIGHT", 20},
    };
}

std::vector<PrintTargetDef> build_print_targets() {
    std::vector<PrintTargetDef> targets;
    // The order the client lists the document types in; cost adjustments, with columns of
    // their own, come last.
    for (const char* code : {"SAL_OUT", "PUR_IN", "PUR_RET", "SAL_RET", "STK_TRF", "STK_CNT", "OTH_IN", "OTH_OUT",
                             "SAL_ORDER", "PUR_ORDER"}) {
        targets.push_back({"DOC", code, require_doc_type(code).name, document_line_columns()});
    }
    // These widths add up to 180 mm, so they fit the same page at full size.
    targets.push_back({"DOC", "CST_ADJ", require_doc_type("CST_ADJ").name, {
        {"item_code", "商品编码", "TEXT", "LEFT", 24},
        {"item_name", "商品", "TEXT", "LEFT", 36},
        {"spec", "规格", "TEXT", "LEFT", 22},
        {"unit", "单位", "TEXT", "CENTER", 12},
        {"warehouse", "仓库", "TEXT", "LEFT", 22},
        {"adjust_cents", "调整金额（元）", "MONEY", "RIGHT", 20},
        {"adjust_reason", "调整原因", "TEXT", "LEFT", 44},
    }});
    for (const ReportDef& report : report_catalogue()) {
        // A report without a print entry gets no target; looking it up gives nullptr, like an
        // unknown key.
        if (report.print != nullptr) targets.push_back({"REPORT", report.key, report.title, report.columns});
    }
    return targets;
}

}  // namespace

const std::vector<PrintTargetDef>& print_targets() {
    static const std::vector<PrintTargetDef> catalogue = build_print_targets();
    return catalogue;
}

const PrintTargetDef* find_print_target(std::string_view target_type, std::string_view target_key) {
    for (const PrintTargetDef& target : print_targets()) {
        if (target.type == target_type && target.key == target_key) return &target;
    }
    return nullptr;
}

const PrintColumnDef* find_print_column(const PrintTargetDef& target, std::string_view key) {
    for (const PrintColumnDef& column : target.columns) {
        if (column.key == key) return &column;
    }
    return nullptr;
}

const char* print_target_permission(const PrintTargetDef& target) {
    if (target.type == "DOC") return "document.read";
    // Whatever is not a document is taken for a report, so the target has to come from the
    // catalogue.
    return report_def(target.key).permission.c_str();
}

}  // namespace vantri
