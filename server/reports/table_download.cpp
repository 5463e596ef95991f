#include "reports/table_download.h"

#include "reports/export/csv.h"
#include "reports/export/downloads.h"

namespace vantri {

void send_table_download(httplib::Response& res, const TableDownload& table, const std::string& stem, bool csv) {
    if (csv) {
        std::string text;
        write_export_header(text, table.title, table.description);
        csv_append_row(text, table.columns);
        std::vector<std::string> cells;
        for (const std::vector<Cell>& row : table.rows) {
            cells.clear();
            for (const Cell& cell : row) cells.push_back(cell.value);
            csv_append_row(text, cells);
        }
        send_csv(res, stem + date_stamp() + ".csv", text);
        return;
    }
    Sheet sheet(table.title);
    write_export_header(sheet, table.title, table.description);
    sheet.add_header(table.columns);
    for (std::vector<Cell> row : table.rows) sheet.add_row(std::move(row));
    send_xlsx_bytes(res, stem + date_stamp() + ".xlsx", build_xlsx_bytes(sheet));
}

}  // namespace vantri
