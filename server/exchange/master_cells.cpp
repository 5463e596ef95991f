/*
 * Compares sheet cells with the text an export would have written and extracts a new value only
 * where they differ. cell_change tests the raw cell first and cleans it afterwards, while
 * cell_shows_amount compares numbers, not text.
 */
#include "exchange/master_cells.h"

#include "core/text/ascii_text.h"
#include "exchange/opening_values.h"
#include "export/csv.h"

namespace vantri {

namespace {

// The cell without the apostrophe the CSV writer put before it, when it has exactly that
// shape; else as it is.
std::string_view without_csv_guard(std::string_view cell) {
    if (cell.starts_with('\'') && csv_guarded(cell.substr(1))) return cell.substr(1);
    return cell;
}

}  // namespace

// The apostrophe is taken off before the blanks, since it counts as a guard only as the cell's
// very first character.
std::string cell_value(std::string_view cell) { return std::string(trim(without_csv_guard(cell), kCellBlanks)); }

bool reads_as_exported(std::string_view cell, std::string_view exported) {
    return cell == exported || without_csv_guard(cell) == exported;
}

std::optional<std::string> cell_change(const ColumnMap& columns, const SheetRow& row, std::string_view caption,
                                       const std::string* exported) {
    const std::string_view cell = columns.cell(row, caption);
    // This must precede the trimming: a stored value with blanks around it would otherwise look
    // edited.
    if (exported && reads_as_exported(cell, *exported)) return std::nullopt;
    std::string value = cell_value(cell);
    if (value.empty() || (exported && value == *exported)) return std::nullopt;
    return value;
}

bool cell_shows_amount(const ColumnMap& columns, const SheetRow& row, std::string_view caption,
                       std::int64_t hundredths) {
    std::int64_t value = 0;
    return parse_opening_amount(cell_value(columns.cell(row, caption)), value) && value == hundredths;
}

}  // namespace vantri
