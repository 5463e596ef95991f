/*
 * Builds one table for a document and renders it as XLSX or CSV. Each cell of the table holds its
 * display text and, for money, also its cents, so both formats come from the same rows and part
 * only at the last step, where cells() takes the amounts and texts() the strings.
 * answer_document_export reads the document, builds line and total rows from it and hands them to
 * the chosen writer. Column order is shared: kColumns, the pushes in line_row and the numbers in
 * total_rows have to change together.
 */
#include "documents/document_export.h"

#include "core/money.h"
#include "documents/document_engine.h"
#include "export/csv.h"
#include "export/downloads.h"
#include "export/xlsx_writer.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

#include <unordered_map>

namespace vantri {

namespace {

const std::vector<std::string> kColumns = {"行号", "商品编码", "商品名称", "规格", "单位", "数量", "单价（元）",
                                           "金额（录入价）", "税率", "含税", "净额（元）", "税额（元）", "价税合计（元）"};

// One cell of the layout: text, or money that CSV writes as text and XLSX as an amount.
struct ExportCell {
    std::string text;
    bool money = false;
    // Read only when `money` is set; for a text cell it stays 0 and cells() ignores it.
    std::int64_t cents = 0;
};

ExportCell money(std::int64_t cents) { return {format_cents(cents), true, cents}; }

using ExportRow = std::vector<ExportCell>;

// A null `item` leaves the four item cells empty but still pushes them, so the later values stay
// under their headings.
ExportRow line_row(std::size_t number, const DocLineInput& line, const gen::ItemRow* item) {
    ExportRow row;
    row.push_back({std::to_string(number)});
    for (const std::string* field : {item ? &item->code : nullptr, item ? &item->name : nullptr,
                                     item ? &item->spec : nullptr, item ? &item->unit : nullptr}) {
        row.push_back({field ? *field : std::string()});
    }
    row.push_back({format_qty(line.qty)});
    row.push_back(money(line.price_cents));
    row.push_back(money(line_amount_cents(line.qty, line.price_cents)));
    // The cents formatter serves here because the rate is shown divided by 100 as well; the cell
    // is not marked as money, so XLSX gets it as text.
    row.push_back({format_cents_compact(line.tax_rate_bp)});
    row.push_back({line.price_includes_tax ? "是" : "否"});
    row.push_back(money(line.net_cents));
    row.push_back(money(line.tax_cents));
    row.push_back(money(line.net_cents + line.tax_cents));
    return row;
}

// A total row: `label` in column 1 and the given money columns (1-based), the rest empty.
ExportRow total_row(const char* label, std::initializer_list<std::pair<std::size_t, std::int64_t>> amounts) {
    ExportRow row(kColumns.size());
    row[0].text = label;
    // Columns count from 1 as in kColumns, so 8 fills index 7, 金额（录入价）; a 0 would wrap around and
    // write outside the row.
    for (const auto& [column, cents] : amounts) row[column - 1] = money(cents);
    return row;
}

// Reads the item list once and indexes it by id, so each line costs a lookup and not a query. A
// line whose item is not in the list still gets its row, with a null item.
std::vector<ExportRow> body_rows(const DocDetail& doc, const ItemService& items) {
    std::unordered_map<std::int64_t, gen::ItemRow> by_id;
    for (gen::ItemRow& item : items.list()) by_id.emplace(item.id, std::move(item));
    std::vector<ExportRow> rows;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const auto found = by_id.find(doc.lines[i].item_id);
        // The pointer leads into by_id and is good only while the map lives; line_row copies the
        // texts out before returning.
        rows.push_back(line_row(i + 1, doc.lines[i], found == by_id.end() ? nullptr : &found->second));
    }
    return rows;
}

std::vector<ExportRow> total_rows(const DocDetail& doc) {
    return {total_row("合计金额", {{8, doc.total_amount_cents}, {11, doc.total_net_cents}, {12, doc.total_tax_cents},
                                   {13, doc.total_with_tax_cents}}),
            total_row("税额", {{12, doc.total_tax_cents}}), total_row("价税合计", {{13, doc.total_with_tax_cents}})};
}

std::vector<std::vector<std::string>> label_rows(const DocDetail& doc) {
    return {{"单号", doc.doc_no}, {"日期", doc.doc_date}, {"往来单位", doc.partner}, {"备注", doc.remark}};
}

std::vector<std::string> texts(const ExportRow& row) {
    std::vector<std::string> out;
    out.reserve(row.size());
    for (const ExportCell& c : row) out.push_back(c.text);
    return out;
}

std::vector<Cell> cells(const ExportRow& row) {
    std::vector<Cell> out;
    out.reserve(row.size());
    for (const ExportCell& c : row) out.push_back(c.money ? Cell::amount(c.cents) : Cell::text(c.text));
    return out;
}

}  // namespace

void answer_document_export(const httplib::Request& req, httplib::Response& res, const DocumentEngine& documents,
                            const ItemService& items) {
    const DocDetail doc = documents.detail(path_id(req));
    const std::vector<ExportRow> lines = body_rows(doc, items);
    const std::vector<ExportRow> totals = total_rows(doc);
    if (format_is_xlsx(req)) {
        Sheet sheet(doc.doc_no);
        for (const auto& row : label_rows(doc)) sheet.add_text_row(row);
        sheet.add_header(kColumns);
        for (const ExportRow& row : lines) sheet.add_row(cells(row));
        for (const ExportRow& row : totals) sheet.add_row(cells(row));
        send_xlsx_bytes(res, doc.doc_no + ".xlsx", build_xlsx_bytes(sheet));
        return;
    }
    std::string csv;
    for (const auto& row : label_rows(doc)) csv_append_row(csv, row);
    // The empty rows set labels, lines and totals apart in CSV only; the XLSX branch adds none.
    csv_append_row(csv, {});
    csv_append_row(csv, kColumns);
    for (const ExportRow& row : lines) csv_append_row(csv, texts(row));
    csv_append_row(csv, {});
    for (const ExportRow& row : totals) csv_append_row(csv, texts(row));
    send_csv(res, doc.doc_no + ".csv", csv);
}

}  // namespace vantri
