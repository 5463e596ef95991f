// Workbooks read by the spreadsheet programs people open them with: every .xlsx file of a
// folder opened by openpyxl and converted to CSV by LibreOffice (headless, all files in
// one run, with a profile of its own inside the folder), each cell as the program shows
// it: amounts in their "0.00" form, whole numbers as digits, empty cells as "". And CSV
// files opened by LibreOffice and saved as workbooks, as a user does before an import.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace vantri::test {

// {"<file name>": {"openpyxl": rows or {"error": text}, "libreoffice": rows or {"error":
// text}}, …}, rows being arrays of arrays of cell texts. Fails the test when the script
// itself cannot run.
nlohmann::json read_with_spreadsheet_programs(const std::filesystem::path& folder);

// Every .csv file of a folder (UTF-8, comma-separated, as the CSV downloads are) opened by
// LibreOffice with its own reading of each cell and saved as .xlsx: file name to the
// workbook's bytes. Fails the test when a file was not saved.
std::map<std::string, std::string> saved_as_xlsx_by_libreoffice(const std::filesystem::path& folder);

}  // namespace vantri::test
