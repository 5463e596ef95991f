/*
 * Builds small .xlsx workbooks from pieces of XML, so that a test decides the markup of each cell.
 * Rows are wrapped into a sheet, and the sheet goes into the list of package parts of a one-sheet
 * workbook. Text from the caller is inserted without escaping, so a character such as & must
 * arrive already escaped.
 */
#include "support/xlsx_fixture.h"

#include <cstdint>

namespace vantri::test {

namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNs = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

std::string column_letters(std::size_t index) {
    std::string letters;
    // Column letters have no zero digit, so 1 is taken off before each remainder and division.
    // Index 0 gives A and 25 gives Z; index 26 starts with n = 27, where 26 % 26 = 0 gives A and
    // 26 / 26 = 1 gives another A, so AA.
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    return letters;
}

}  // namespace

std::string sheet_xml(std::string_view rows) {
    return std::string(kXmlDeclaration) + "<worksheet " + std::string(kMainNs) + "><sheetData>" + std::string(rows) +
           "</sheetData></worksheet>";
}

std::string shared_strings_xml(std::string_view items) {
    return std::string(kXmlDeclaration) + "<sst " + std::string(kMainNs) + ">" + std::string(items) + "</sst>";
}

std::vector<ZipItem> workbook_items(std::string_view sheet, std::string_view shared_strings) {
    // The parts refer to each other: the workbook names its sheet by rId1, and the relationships
    // resolve rId1 to worksheets/sheet1.xml, relative to xl/. The id and the path must be changed
    // in both places together.
    std::vector<ZipItem> items = {
        {"[Content_Types].xml",
         std::string(kXmlDeclaration) +
             R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>)"},
        {"xl/workbook.xml",
         std::string(kXmlDeclaration) + "<workbook " + std::string(kMainNs) +
             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
             R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         std::string(kXmlDeclaration) +
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
             R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml", std::string(sheet)},
    };
    // Empty text leaves the part out altogether instead of adding an empty one.
    if (!shared_strings.empty()) items.push_back({"xl/sharedStrings.xml", std::string(shared_strings)});
    return items;
}

std::string inline_row(int number, const std::vector<std::string>& texts) {
    const std::string r = std::to_string(number);
    std::string row = "<row r=\"" + r + "\">";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // An empty text leaves a gap, not an empty cell. The others keep their column through
        // their reference: "a", "" and "c" in row 2 become A2 and C2.
        if (texts[i].empty()) continue;
        row += "<c r=\"" + column_letters(i) + r + "\" t=\"inlineStr\"><is><t>" + texts[i] + "</t></is></c>";
    }
    return row + "</row>";
}

std::string number_grid_workbook(const std::vector<std::string>& captions, int rows, int columns) {
    std::string sheet = inline_row(1, captions);
    // A fixed seed and wrapping 32-bit arithmetic give the same numbers in every run.
    std::uint32_t seed = 12345;
    for (int r = 0; r < rows; ++r) {
        // Rows and cells carry no reference here, so their order alone places them, the first row
        // right below the captions.
        sheet += "<row>";
        for (int c = 0; c < columns; ++c) {
            seed = seed * 1103515245u + 12345u;
            // The upper 16 bits are used because the low bits of such a generator repeat in short
            // cycles; the values run from 0 to 9999.
            sheet += "<c><v>" + std::to_string((seed >> 16) % 10000) + "</v></c>";
        }
        sheet += "</row>";
    }
    return workbook_bytes(sheet_xml(sheet));
}

}  // namespace vantri::test
