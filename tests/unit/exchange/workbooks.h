// Import workbooks for tests, written by the server's own XLSX writer: the first row is
// the header, every cell an inline string, each row numbered from 1 without gaps.
#pragma once

#include "export/xlsx_writer.h"

#include <string>
#include <vector>

namespace vantri::test {

using SheetCells = std::vector<std::vector<std::string>>;

inline std::string workbook(const SheetCells& rows) {
    Sheet sheet("导入");
    for (const auto& row : rows) sheet.add_text_row(row);
    return build_xlsx_bytes(sheet);
}

}  // namespace vantri::test
