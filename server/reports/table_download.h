// The downloads of the reports, written once for CSV and XLSX: a report hands over its
// table (DownloadTable: file stem, title, the "筛选条件" description, the column row and
// the rows as cells, whose value is also the CSV text: amounts as format_cents, integers
// in decimal), and these functions write the export header block (unless the table asks
// for none), the column row, the rows and the file name "<stem><YYYYMMDD>.csv|.xlsx".
// A DownloadTable is sent whole, built in memory. A StreamedTable runs the report's query
// while the answer is written: the CSV through send_csv_stream after the handler has
// returned (so everything the source needs must be owned by it), the XLSX through a
// temporary workbook inside the call; its table's own rows come first, and the totals
// row follows only when the source ran to its end.
#pragma once

#include "export/xlsx_writer.h"
#include "reports/report_catalogue.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vantri {

using CellRow = std::vector<Cell>;
using CellRowSink = std::function<bool(const CellRow&)>;
// Runs the query, handing each row to the sink; false when the sink stopped it.
using CellRowSource = std::function<bool(const CellRowSink&)>;

struct DownloadTable {
    std::string stem;  // "sales-detail-"
    std::string title;
    std::string description;   // the "筛选条件" line
    bool header_block = true;  // false: the column row comes first
    std::vector<std::string> columns;
    std::vector<CellRow> rows{};
};

// The table of a report of the catalogue: stem "<key>-", its title and its download
// columns, no rows yet.
DownloadTable report_table(const ReportDef& report, std::string description);

// A row's cells in the report's download columns, read from the row object the report's
// print shows (values under the columns' keys; other keys are passed over): a text
// value is a text cell, a number an amount cell in a "MONEY" column and an integer cell
// in any other.
CellRow report_cells(const ReportDef& report, const nlohmann::json& row);

struct StreamedTable {
    DownloadTable table;
    CellRowSource source;
    CellRow totals;
};

// `csv` chooses CSV, else XLSX.
void send_table(httplib::Response& res, bool csv, const DownloadTable& table);
void send_table(httplib::Response& res, bool csv, StreamedTable streamed);

}  // namespace vantri
