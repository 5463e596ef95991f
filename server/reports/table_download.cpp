#include "reports/table_download.h"

#include "reports/export/csv.h"
#include "reports/export/downloads.h"

namespace vantri {

namespace {

void append_csv_row(std::string& out, const CellRow& cells) {
    std::vector<std::string> texts;
    texts.reserve(cells.size());
    for (const Cell& c : cells) texts.push_back(c.value);
    csv_append_row(out, texts);
}

std::string csv_heading(const TableHeading& heading) {
    std::string out;
    if (heading.header_block) write_export_header(out, heading.title, heading.description);
    csv_append_row(out, heading.columns);
    return out;
}

std::string filename(const TableHeading& heading, const char* extension) { return heading.stem + date_stamp() + extension; }

void stream_csv(httplib::Response& res, TableHeading heading, CellRowSource source, CellRow totals) {
    const std::string name = filename(heading, ".csv");
    send_csv_stream(res, name, [heading = std::move(heading), source = std::move(source), totals = std::move(totals)](
                                   httplib::DataSink& sink, CsvStream& out) {
        out.buffer += csv_heading(heading);
        if (!csv_flush_if_full(sink, out)) return false;
        const bool streamed = source([&](const CellRow& row) {
            append_csv_row(out.buffer, row);
            return csv_flush_if_full(sink, out);
        });
        if (!streamed) return false;
        append_csv_row(out.buffer, totals);
        return csv_flush_if_full(sink, out);
    });
}

void stream_xlsx(httplib::Response& res, const TableHeading& heading, const CellRowSource& source, const CellRow& totals) {
    StreamSheet sheet(heading.title);
    if (heading.header_block) write_export_header(sheet, heading.title, heading.description);
    sheet.add_header(heading.columns);
    const bool streamed = source([&sheet](const CellRow& row) {
        sheet.write_row(row, false);
        return sheet.ok();
    });
    if (streamed) sheet.write_row(totals, false);
    send_stream_sheet(res, filename(heading, ".xlsx"), sheet);
}

}  // namespace

void send_table(httplib::Response& res, bool csv, const TableHeading& heading, const std::vector<CellRow>& rows) {
    if (csv) {
        std::string text = csv_heading(heading);
        for (const CellRow& row : rows) append_csv_row(text, row);
        send_csv(res, filename(heading, ".csv"), text);
        return;
    }
    Sheet sheet(heading.title);
    if (heading.header_block) write_export_header(sheet, heading.title, heading.description);
    sheet.add_header(heading.columns);
    for (const CellRow& row : rows) sheet.add_row(CellRow(row));
    send_xlsx_bytes(res, filename(heading, ".xlsx"), build_xlsx_bytes(sheet));
}

void send_table_download(httplib::Response& res, const TableDownload& table, const std::string& stem, bool csv) {
    send_table(res, csv, TableHeading{stem, table.title, table.description, true, table.columns}, table.rows);
}

void stream_table(httplib::Response& res, bool csv, const TableHeading& heading, CellRowSource source, CellRow totals) {
    if (csv) {
        stream_csv(res, heading, std::move(source), std::move(totals));
    } else {
        stream_xlsx(res, heading, source, totals);
    }
}

}  // namespace vantri
