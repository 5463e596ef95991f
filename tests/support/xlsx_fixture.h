// One-sheet workbooks made for the reader's tests, fuzz seeds and benchmark: the parts a
// spreadsheet program writes (workbook, its relationships, the worksheet, optionally the
// shared strings) as ZIP members that a test may still change or drop before zipping.
// Needs only zlib.
#pragma once

#include "support/zip_fixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantri::test {

// A worksheet whose sheetData holds `rows` (row elements as XML text).
std::string sheet_xml(std::string_view rows);

// A sharedStrings part holding `items` (si elements as XML text).
std::string shared_strings_xml(std::string_view items);

// workbook.xml naming one sheet through rId1, its relationships pointing rId1 at
// worksheets/sheet1.xml, that worksheet, and the shared strings when not empty.
std::vector<ZipItem> workbook_items(std::string_view sheet, std::string_view shared_strings = {});

inline std::string workbook_bytes(std::string_view sheet, std::string_view shared_strings = {}) {
    return make_zip(workbook_items(sheet, shared_strings));
}

// A row of inline-string cells in columns A, B, ... ("" leaves a column without a cell).
// The texts go in as written, so they may hold markup and references.
std::string inline_row(int number, const std::vector<std::string>& texts);

// Row 1 with the captions, then `rows` rows of `columns` numbers below 10,000 (the same
// pseudo-random ones every time) in cells without references: small packed, wide read.
std::string number_grid_workbook(const std::vector<std::string>& captions, int rows, int columns);

}  // namespace vantri::test
