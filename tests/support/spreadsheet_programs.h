// Workbooks read by the spreadsheet programs people open them with: every .xlsx file of a
// folder opened by openpyxl and converted to CSV by LibreOffice (headless, all files in
// one run, with a profile of its own inside the folder), each cell as the program shows
// it: amounts in their "0.00" form, whole numbers as digits, empty cells as "".
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vantri::test {

// {"<file name>": {"openpyxl": rows or {"error": text}, "libreoffice": rows or {"error":
// text}}, …}, rows being arrays of arrays of cell texts. Fails the test when the script
// itself cannot run.
nlohmann::json read_with_spreadsheet_programs(const std::filesystem::path& folder);

}  // namespace vantri::test
