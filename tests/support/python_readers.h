// Reading our downloads back the way other programs do: Python's csv module for CSV
// files and openpyxl for workbooks, both through the host's /usr/bin/python3
// (support/host_program.h, also under Wine). Each returns what the reader saw as JSON,
// and fails the test when the reader refused the file. Also the other way round: a
// workbook as openpyxl writes it, for our reader.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace vantri::test {

// What the script, run by /usr/bin/python3 with the one argument (a path), prints as JSON. Fails
// the test (and gives null) when the script exits with an error.
nlohmann::json run_python_json(const std::string& script, const std::filesystem::path& argument);

// The rows of a CSV download (byte-order mark expected), each an array of field texts.
nlohmann::json python_csv_rows(const std::string& bytes);

// {"title": sheet name, "rows": [[{"v": value, "bold": bool, "align": text or null,
// "fmt": number format}, …], …]} of the workbook's active sheet; numbers stay numbers.
nlohmann::json python_xlsx_sheet(const std::string& bytes);

// The bytes of a one-sheet workbook that openpyxl writes (shared strings, numbers as
// numbers) with `rows`, an array of rows of texts, numbers or null.
std::string python_xlsx_workbook(const nlohmann::json& rows);

// The same with cells as a spreadsheet user makes them: {"date": "YYYY-MM-DD"} a date
// cell (a serial number in a date format), {"v": number, "fmt": code} a number in that
// format, a text such as "#DIV/0!" an error cell; serial dates count from 1904 when asked.
std::string python_xlsx_styled_workbook(const nlohmann::json& rows, bool date1904 = false);

}  // namespace vantri::test
