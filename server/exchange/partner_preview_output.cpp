/*
 * Renders a finished preview report as console text, JSON or CSV, walking the candidate groups
 * first and the multi-key units second. The renderers share the two label switches, so a match
 * kind or a side reads as the same Chinese word in every form. Rows appear in the report's order
 * and the totals are printed as given; only the numbers of groups, units and keys are taken from
 * the vector sizes. Each call builds its result in its own local string or writer, so calls share
 * no state.
 */
#include "exchange/partner_preview_output.h"

#include "core/money.h"
#include "exchange/json_escape.h"
#include "export/csv.h"

namespace vantri {

namespace {

// The match kind is a plain int, so the compiler does not ask for a case when a kind is added;
// until it gets one here it shows as "未知" in all three forms.
const char* match_label(int match) {
    switch (match) {
    case kMatchTaxNo: return "税号相同";
    case kMatchNamePhone: return "名称+电话相同";
    case kMatchNameOnly: return "仅名称相同";
    default: return "未知";
    }
}

const char* side_label(int side) {
    switch (side) {
    case kSideCustomer: return "客户";
    case kSideSupplier: return "供应商";
    case kSideUnarchived: return "无档案流水";
    case kSidePartner: return "往来单位";
    default: return "未知";
    }
}

// Used by the text form only; JSON and CSV keep an empty field empty.
std::string or_dash(const std::string& text) { return text.empty() ? "—" : text; }

// Starts with its own separator, so it can follow a phone number or a partner key directly. With 3
// receivable documents, none payable and 1 opening row, it ends in "单据 3/0 | 期初 1".
std::string figures_text(const PartnerPreviewRow& row) {
    return " | 应收 " + format_cents(row.ar_open_cents) + " | 应付 " + format_cents(row.ap_open_cents) + " | 单据 " +
           std::to_string(row.ar_docs) + "/" + std::to_string(row.ap_docs) + " | 期初 " +
           std::to_string(row.opening_rows);
}

// The origin needs no or_dash, because origin_label already turns an empty one into a dash.
std::string preview_row_text(const PartnerPreviewRow& row) {
    return std::string(side_label(row.side)) + " " + (row.code.empty() ? "（无编号）" : row.code) + " " + row.name +
           " | 税号 " + or_dash(row.tax_no) + " | 电话 " + or_dash(row.phone) + figures_text(row) + " | 键 " +
           or_dash(row.partner_key) + " | 来源 " + origin_label(row.origin);
}

// Writes members into the object the caller has open, so it must run between that object's open
// and close.
void json_figures(EscapedJsonWriter& j, const PartnerPreviewRow& row) {
    j.number("ar_open_cents", row.ar_open_cents);
    j.number("ap_open_cents", row.ap_open_cents);
    j.number("ar_docs", row.ar_docs);
    j.number("ap_docs", row.ap_docs);
    j.number("opening_rows", row.opening_rows);
}

// The 14 cells must stay in the order of the header line in render_partner_preview_csv. Section,
// match and side are fixed words without commas or quotes and go in as they are; text that comes
// from records passes through csv_escape.
void csv_line(std::string& out, std::string_view section, std::string_view match, const PartnerPreviewRow& row) {
    const std::string fields[] = {
        std::string(section), std::string(match), side_label(row.side), csv_escape(row.code),
        csv_escape(row.name), csv_escape(row.tax_no), csv_escape(row.phone),
        format_cents(row.ar_open_cents), format_cents(row.ap_open_cents), std::to_string(row.ar_docs),
        std::to_string(row.ap_docs), std::to_string(row.opening_rows), csv_escape(row.partner_key),
        csv_escape(row.origin),
    };
    // The comma goes before every cell but the first, which gives 13 commas and no trailing one.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) out += ',';
        out += fields[i];
    }
    out += '\n';
}

}  // namespace

std::string origin_label(std::string_view origin) {
    if (origin == "AUTO_ARCHIVE") return "自动补建";
    if (origin == "MANUAL") return "手工/合并";
    if (origin.empty()) return "—";
    return std::string(origin);
}

std::string render_partner_preview_text(const PartnerPreviewReport& r) {
    std::string out = "往来单位归并预览（只读，不写库）\n";
    out += "档案: 客户 " + std::to_string(r.customer_total) + " 条，供应商 " + std::to_string(r.supplier_total) +
           " 条；台账 key: " + std::to_string(r.ledger_key_total) + " 个\n";
    out += "候选合并组: " + std::to_string(r.candidates.size()) + " 组，涉及档案 " + std::to_string(r.group_records) +
           " 条；高置信 " + std::to_string(r.high) + " 组，中高 " + std::to_string(r.medium) + " 组，仅名称 " +
           std::to_string(r.name_only) + " 组\n";
    // Comes in addition to the summary line, which already shows 0 groups, and names the rules
    // that found nothing.
    if (r.candidates.empty()) out += "候选合并组: 0 组（现有档案中没有命中税号、名称+电话或同名规则的两条以上记录）\n";
    for (const PartnerPreviewGroup& group : r.candidates) {
        out += "\n[" + std::string(match_label(group.match)) + "] " + group.match_value;
        // The flag is taken from the report and not worked out again from the rows listed below.
        if (group.keys_conflict) out += "（存在多个 partner_key）";
        out += '\n';
        for (const PartnerPreviewRow& row : group.rows) out += "  " + preview_row_text(row) + "\n";
    }
    out += "\n同一单位存在多个 partner_key: " + std::to_string(r.multi_key.size()) + " 个单位\n";
    for (const PartnerMultiKeyUnit& unit : r.multi_key) {
        out += "  名称: " + unit.name + "（" + std::to_string(unit.keys.size()) + " 个 key）\n";
        // These rows leave out code, tax number, phone and origin; the name stands once in the
        // unit's heading.
        for (const PartnerPreviewRow& row : unit.keys) {
            out += "    " + std::string(side_label(row.side)) + " " + row.partner_key + figures_text(row) + "\n";
        }
    }
    return out;
}

// Every open needs its matching close, and key must come right before the open of the array it
// names.
std::string render_partner_preview_json(const PartnerPreviewReport& r) {
    EscapedJsonWriter j;
    j.open('{');
    j.number("customer_total", r.customer_total);
    j.number("supplier_total", r.supplier_total);
    j.number("ledger_key_total", r.ledger_key_total);
    j.number("groups", static_cast<std::int64_t>(r.candidates.size()));
    j.number("group_records", r.group_records);
    j.number("high", r.high);
    j.number("medium", r.medium);
    j.number("name_only", r.name_only);
    j.number("multi_key_units", static_cast<std::int64_t>(r.multi_key.size()));
    j.key("candidates");
    j.open('[');
    for (const PartnerPreviewGroup& group : r.candidates) {
        j.open('{');
        // The match goes out as its Chinese label, not as the kMatch number, so changing a label
        // changes what JSON clients receive; the same holds for side.
        j.text("match", match_label(group.match));
        j.text("match_value", group.match_value);
        j.flag("keys_conflict", group.keys_conflict);
        j.key("rows");
        j.open('[');
        for (const PartnerPreviewRow& row : group.rows) {
            j.open('{');
            j.text("side", side_label(row.side));
            j.text("code", row.code);
            j.text("name", row.name);
            j.text("tax_no", row.tax_no);
            j.text("phone", row.phone);
            json_figures(j, row);
            j.text("partner_key", row.partner_key);
            j.text("origin", row.origin);
            j.close('}');
        }
        j.close(']');
        j.close('}');
    }
    j.close(']');
    j.key("multi_key");
    j.open('[');
    for (const PartnerMultiKeyUnit& unit : r.multi_key) {
        j.open('{');
        j.text("name", unit.name);
        j.key("keys");
        j.open('[');
        for (const PartnerPreviewRow& row : unit.keys) {
            // A shorter row than in the candidates: code, name, tax number and phone are not
            // written.
            j.open('{');
            j.text("partner_key", row.partner_key);
            j.text("side", side_label(row.side));
            json_figures(j, row);
            j.text("origin", row.origin);
            j.close('}');
        }
        j.close(']');
        j.close('}');
    }
    j.close(']');
    j.close('}');
    return j.take() + "\n";
}

std::string render_partner_preview_csv(const PartnerPreviewReport& r) {
    std::string out = "section,match,side,code,name,tax_no,phone,ar_open,ap_open,ar_docs,ap_docs,opening_rows,partner_key,origin\n";
    for (const PartnerPreviewGroup& group : r.candidates) {
        for (const PartnerPreviewRow& row : group.rows) csv_line(out, "group", match_label(group.match), row);
    }
    // Multi-key units have no match kind, so "multi_key" fills both leading cells. The unit's own
    // name is not written; the name cell holds the name of each row. An empty report yields the
    // header line alone.
    for (const PartnerMultiKeyUnit& unit : r.multi_key) {
        for (const PartnerPreviewRow& row : unit.keys) csv_line(out, "multi_key", "multi_key", row);
    }
    return out;
}

}  // namespace vantri
