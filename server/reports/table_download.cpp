/*
 * Turns a table of cells into a download, as CSV text or an XLSX workbook. In each form the
 * optional header block comes first, then the column row, then the table's own rows. The plain
 * form builds the whole file in memory before sending. The streamed form then pulls rows from a
 * source, which stops as soon as the receiving side reports failure, and adds the totals only
 * after a complete run.
 */
#include "reports/table_download.h"

#include "export/csv.h"
#include "export/downloads.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

void append_csv_row(std::string& out, const CellRow& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The comma goes before each field but the first, so a row never ends in a stray
        // separator.
        if (i > 0) out += ',';
        csv_append_field(out, cells[i].value);
    }
    out += "\r\n";
}

std::string csv_heading(const DownloadTable& table) {
    std::string out;
    if (table.header_block) write_export_header(out, table.title, table.description);
    csv_append_row(out, table.columns);
    return out;
}

std::string filename(const DownloadTable& table, const char* extension) { return table.stem + date_stamp() + extension; }

void stream_csv(httplib::Response& res, StreamedTable streamed) {
    // Built before the lambda capture below moves `streamed` away and leaves its table without a
    // stem.
    const std::string name = filename(streamed.table, ".csv");
    // The callback owns the table, source and totals, because it runs after the handler's own
    // variables are gone.
    send_csv_stream(res, name, [streamed = std::move(streamed)](httplib::DataSink& sink, CsvStream& out) {
        out.buffer += csv_heading(streamed.table);
        for (const CellRow& row : streamed.table.rows) append_csv_row(out.buffer, row);
        if (!csv_flush_if_full(sink, out)) return false;
        const bool finished = streamed.source([&](const CellRow& row) {
            append_csv_row(out.buffer, row);
            return csv_flush_if_full(sink, out);
        });
        // A stopped source ends the download here, so a partial listing never carries a totals
        // row.
        if (!finished) return false;
        append_csv_row(out.buffer, streamed.totals);
        return csv_flush_if_full(sink, out);
    });
}

void stream_xlsx(httplib::Response& res, const StreamedTable& streamed) {
    const DownloadTable& table = streamed.table;
    StreamSheet sheet(table.title);
    if (table.header_block) write_export_header(sheet, table.title, table.description);
    sheet.add_header(table.columns);
    for (const CellRow& row : table.rows) sheet.write_row(row, false);
    const bool finished = streamed.source([&sheet](const CellRow& row) {
        sheet.write_row(row, false);
        return sheet.ok();
    });
    if (finished) sheet.write_row(streamed.totals, false);
    send_stream_sheet(res, filename(table, ".xlsx"), sheet);
}

}  // namespace

DownloadTable report_table(const ReportDef& report, std::string description) {
    return {report.key + "-", report.title, std::move(description), true, download_labels(report)};
}

CellRow report_cells(const ReportDef& report, const nlohmann::json& row) {
    CellRow cells;
    for (const ReportColumn* column : download_columns(report)) {
        // at() throws when the row object lacks the column's key, so a report must fill each
        // download column.
        const nlohmann::json& value = row.at(column->key);
        if (value.is_string()) {
            cells.push_back(Cell::text(value.get<std::string>()));
        } else {
            const auto number = value.get<std::int64_t>();
            cells.push_back(column->type == "MONEY" ? Cell::amount(number) : Cell::integer(number));
        }
    }
    return cells;
}

void send_table(httplib::Response& res, bool csv, const DownloadTable& table) {
    if (csv) {
        std::string text = csv_heading(table);
        for (const CellRow& row : table.rows) append_csv_row(text, row);
        send_csv(res, filename(table, ".csv"), text);
        return;
    }
    Sheet sheet(table.title);
    if (table.header_block) write_export_header(sheet, table.title, table.description);
    sheet.add_header(table.columns);
    // The table is const, so the sheet is given a copy of each row.
    for (const CellRow& row : table.rows) sheet.add_row(CellRow(row));
    send_xlsx_bytes(res, filename(table, ".xlsx"), build_xlsx_bytes(sheet));
}

void send_table(httplib::Response& res, bool csv, StreamedTable streamed) {
    if (csv) {
        stream_csv(res, std::move(streamed));
    } else {
        // A reference is enough here, since the source runs to its end inside this call.
        stream_xlsx(res, streamed);
    }
}

}  // namespace vantri
