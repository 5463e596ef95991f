// The downloads of the sales, purchase and fund reports, written once for CSV and XLSX:
// a report hands over its heading and its rows as cells (Cell, whose value is also the
// CSV text: amounts as format_cents, integers in decimal), and these functions write the
// export header block (unless the heading asks for none), the column row, the rows and
// the file name "<stem><YYYYMMDD>.csv|.xlsx".
// send_table builds the whole file in memory. stream_table runs the report's query while
// the answer is written: the CSV through send_csv_stream after the handler has returned
// (so everything the source needs must be owned by it), the XLSX through a temporary
// workbook inside the call; the totals row follows only when the source ran to its end.
#pragma once

#include "reports/export/xlsx_writer.h"

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

namespace vantri {

struct TableHeading {
    std::string stem;  // "sales-detail-"
    std::string title;
    std::string description;    // the "筛选条件" line
    bool header_block = true;   // false: the column row comes first
    std::vector<std::string> columns;
};

using CellRow = std::vector<Cell>;
using CellRowSink = std::function<bool(const CellRow&)>;
// Runs the query, handing each row to the sink; false when the sink stopped it.
using CellRowSource = std::function<bool(const CellRowSink&)>;

// `csv` chooses CSV, else XLSX.
void send_table(httplib::Response& res, bool csv, const TableHeading& heading, const std::vector<CellRow>& rows);
void stream_table(httplib::Response& res, bool csv, const TableHeading& heading, CellRowSource source, CellRow totals);

// The same whole-file download with the stem given apart (the stock and partner reports).
struct TableDownload {
    std::string title;
    std::string description;
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

// Answers the CSV (`csv`) or the XLSX workbook, named stem + date_stamp + ".csv"/".xlsx".
void send_table_download(httplib::Response& res, const TableDownload& table, const std::string& stem, bool csv);

}  // namespace vantri
