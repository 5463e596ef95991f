// Downloads read back by Python's csv module and openpyxl, as the cells a user sees:
// every cell as text, an amount cell of the workbook in its "0.00" form, empty cells as
// "", trailing empty cells dropped, and the export-time row (whose value changes from
// one download to the next) left out.
#pragma once

#include "support/python_readers.h"

#include <string>
#include <vector>

namespace vantri::test {

using CellRows = std::vector<std::vector<std::string>>;

CellRows csv_cells(const std::string& csv_bytes);
CellRows xlsx_cells(const std::string& xlsx_bytes);

}  // namespace vantri::test
