// A report download built whole in memory: the export header block (title and the
// "筛选条件" description), the column row, then the rows. Cells are those of the XLSX
// writer; the CSV writes each cell's text, so an amount cell is its format_cents text
// there and an amount cell in the workbook.
#pragma once

#include "reports/export/xlsx_writer.h"

#include <httplib.h>

#include <string>
#include <vector>

namespace vantri {

struct TableDownload {
    std::string title;
    std::string description;
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

// Answers the CSV (`csv`) or the XLSX workbook, named stem + date_stamp + ".csv"/".xlsx".
void send_table_download(httplib::Response& res, const TableDownload& table, const std::string& stem, bool csv);

}  // namespace vantri
