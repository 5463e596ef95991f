// How an import reads the cells of a row before it checks their values, one rule for the
// master-data and opening-balance imports: an error value in any cell is a problem naming
// the cell ("单元格 B3 是公式错误 #DIV/0!"); a number in a text column reads as the text a
// spreadsheet shows for it (General or zero-padded: 34 in "0000" is "0034"); a number in
// a date format in a date column reads as its day ("YYYY-MM-DD"); and a text longer than
// the limit of the record field it fills (masterdata/text_limits.h) is a problem naming
// the column and the limit. Other columns read as stored. Pure functions.
#pragma once

#include "exchange/column_map.h"
#include "exchange/import_report.h"
#include "exchange/xlsx_reader.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantri {

enum class CellUse { text, date };

struct ImportColumn {
    std::string_view caption;
    CellUse use = CellUse::text;
    std::string_view field;  // the record field whose text limit the cell obeys; empty: none
};

// The row with the readings above applied to its cells, or none when a cell has a problem;
// each problem is appended to `errors` under the row and the column's caption.
std::optional<SheetRow> read_import_row(const SheetRow& row, const ColumnMap& columns,
                                        std::span<const ImportColumn> uses, std::vector<ImportError>& errors);

}  // namespace vantri
