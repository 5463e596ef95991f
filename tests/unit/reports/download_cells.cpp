/*
 * Turns a CSV and a workbook into the same kind of text rows, so that the two can be compared cell
 * by cell. The Python readers hand over JSON, each function makes strings of its row, and
 * trim_and_keep then drops or stores it.
 */
#include "download_cells.h"

#include <cstdio>

namespace vantri::test {

namespace {

// Trimming comes first, so a row of empty cells is stored as an empty row and keeps its place.
void trim_and_keep(CellRows& rows, std::vector<std::string> row) {
    while (!row.empty() && row.back().empty()) row.pop_back();
    if (!row.empty() && row.front() == "导出时间") return;
    rows.push_back(std::move(row));
}

}  // namespace

CellRows csv_cells(const std::string& csv_bytes) {
    CellRows rows;
    for (const nlohmann::json& row : python_csv_rows(csv_bytes)) trim_and_keep(rows, row.get<std::vector<std::string>>());
    return rows;
}

CellRows xlsx_cells(const std::string& xlsx_bytes) {
    CellRows rows;
    const nlohmann::json sheet = python_xlsx_sheet(xlsx_bytes);
    for (const nlohmann::json& row : sheet["rows"]) {
        std::vector<std::string> cells;
        for (const nlohmann::json& cell : row) {
            const nlohmann::json& v = cell["v"];
            if (v.is_null()) {
                cells.emplace_back();
            } else if (v.is_string()) {
                cells.push_back(v.get<std::string>());
            } else if (cell.value("fmt", std::string()) == "0.00") {
                char text[64];
                std::snprintf(text, sizeof text, "%.2f", v.get<double>());
                cells.emplace_back(text);
            } else {
                // Strings are handled above, so dump adds no quotes here: 12 becomes "12".
                cells.push_back(v.dump());
            }
        }
        trim_and_keep(rows, std::move(cells));
    }
    return rows;
}

}  // namespace vantri::test
