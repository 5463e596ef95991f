// How a master-data import reads a cell against the record a row updates: a cell that
// reads as the export wrote the record's stored value changes nothing and is never
// refused, whatever the rules of entry now say of that value (a limit stored negative, a
// text stored with blanks around it, a unit named " 盒 "); any other cell is read as a
// value: blanks (space, tab, LF, CR) around it taken off, and the apostrophe the CSV
// writer puts before a text a spreadsheet would take for a formula or a number (csv.h)
// taken off, so a CSV export saved as .xlsx by a spreadsheet reads as the records it came
// from. Pure functions.
#pragma once

#include "exchange/column_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

// The cell read as a value: "'=SUM(A1:A2)" reads "=SUM(A1:A2)", "'-A1" "-A1", "'0123"
// "0123" and " 甲 " "甲"; "'-12.50", "'123" and "'abc", which the writer never makes, stay
// as they are.
std::string cell_value(std::string_view cell);

// Whether the cell shows `exported` as the export wrote it: byte for byte as the .xlsx
// export writes it, or as the CSV export writes it (with the writer's apostrophe).
bool reads_as_exported(std::string_view cell, std::string_view exported);

// What the row's cell under the caption gives for a field whose stored value the export
// writes as `exported` (null for a new record): nothing when the cell is empty, reads as
// exported, or its value is `exported`; else its value.
std::optional<std::string> cell_change(const ColumnMap& columns, const SheetRow& row, std::string_view caption,
                                       const std::string* exported);

// Whether the row's cell under the caption shows the amount `hundredths` (a limit in fen,
// a tax rate in basis points) in value, whatever its text: a number with an optional sign
// and at most two decimals equal to it, as a spreadsheet holds the amount's number ("-1"
// and "-1.0" show -1.00, "100.5" shows 100.50).
bool cell_shows_amount(const ColumnMap& columns, const SheetRow& row, std::string_view caption,
                       std::int64_t hundredths);

}  // namespace vantri
