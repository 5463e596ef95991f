// The workbook reader of the imports: turns the bytes of an uploaded .xlsx file into the
// captions of row 1 and the texts of the further non-blank rows of its first worksheet.
// Texts come as stored (numbers, serial dates, booleans and error values as written),
// decoded but not trimmed, and always valid UTF-8 without U+0000; beside them the notes
// on number and error cells say what a spreadsheet shows there (its styles applied).
//
// Bounded on any input: the ZIP sizes are checked before anything is inflated (at most
// 64 MiB per part, 128 MiB declared in all), columns end at XFD (16,384), a sheet holds
// at most 2,000,000 cell positions and a workbook 1,000,000 shared strings, the texts of a
// result at most 128 MiB, and reading stops after the caller's row limit. Every refusal
// is an AppError "IMPORT_INVALID" with a Chinese message; nothing else escapes but
// allocation failure. Pure: no files, no database, no state between calls.
//
// Memory follows what the caller can use, not the file: the worksheet and the shared
// strings are scanned as they are inflated (each is inflated twice: once to check it
// whole before anything in it counts, once to read it), only the shared strings are held,
// end to end, and the cells of rows are kept only while no data row is wider than the
// caller's column limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

// A number or error cell as a spreadsheet shows it.
struct CellNote {
    std::size_t column = 0;
    bool error = false;  // an error value ("#DIV/0!", "#N/A"), the cell's stored text
    // A number: the text shown under a General or zero-padded format ("0034" for 34 in
    // "0000"); empty under other formats.
    std::string shown;
    // A number in a date format: its day, "YYYY-MM-DD", in the workbook's date system;
    // empty otherwise.
    std::string day;
};

struct SheetRow {
    std::int32_t row = 0;            // the worksheet's row number, 1-based
    std::vector<std::string> cells;  // by 0-based column; "" where the row has no cell
    std::vector<CellNote> notes;     // by column, only for number and error cells

    // The note of the cell in the column, or nullptr.
    const CellNote* note(std::size_t column) const;
};

struct SheetTable {
    // Row 1's captions trimmed of blanks, without trailing empty ones, then padded with
    // "" to the width of the widest data row.
    std::vector<std::string> header;
    // Every non-blank row not numbered 1, in the sheet's order.
    std::vector<SheetRow> rows;
};

inline constexpr std::size_t kSheetMaxColumns = 16'384;

// Reads the first worksheet (in tab order) of the workbook. Stops once `max_data_rows`
// + 1 data rows are read, so a caller that finds more than its limit in `rows` knows
// the sheet is too long without the rest having been read. Once a data row is wider than
// `max_columns` (a caller that accepts that many captions can map no header padded to
// it), every row comes without its cells and notes; the header, the row numbers and every
// refusal stay as they would be.
SheetTable read_xlsx_sheet(std::string_view bytes, std::size_t max_data_rows,
                           std::size_t max_columns = kSheetMaxColumns);

// Throws AppError "IMPORT_INVALID" with the message.
[[noreturn]] void fail_import(const std::string& message);

}  // namespace vantri
