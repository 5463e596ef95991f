/*
 * Runs two Python scripts over a folder of test files and works from the JSON they print. One
 * reads each workbook twice, through openpyxl and through LibreOffice's CSV export; the other has
 * LibreOffice turn each CSV file into a workbook, whose bytes are then picked up from the folder's
 * xlsx subfolder. Failures are reported file by file inside the JSON, so one bad file does not
 * hide the results of the others.
 */
#include "support/spreadsheet_programs.h"

#include "support/files.h"
#include "support/python_readers.h"

#include <gtest/gtest.h>

namespace vantri::test {

namespace {

// The first loop gives each name an entry, rows or error, which the second loop then relies on to
// add its own. Whether a conversion worked is judged by the output file being there, as soffice's
// exit code is not looked at. In shown(), text is returned before the number format is checked,
// because "%.2f" would fail on a string; 2.5 under "0.00" gives "2.50", and 3.0 under another
// format gives "3".
constexpr const char* kScript = R"(
import csv, json, os, subprocess, sys, openpyxl
folder = sys.argv[1]
names = sorted(f for f in os.listdir(folder) if f.endswith(".xlsx"))

def shown(cell):
    v = cell.value
    if v is None:
        return ""
    if isinstance(v, str):
        return v
    if cell.number_format == "0.00":
        return "%.2f" % v
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)

result = {}
for name in names:
    try:
        sheet = openpyxl.load_workbook(os.path.join(folder, name)).active
        result[name] = {"openpyxl": [[shown(c) for c in row] for row in sheet.iter_rows()]}
    except Exception as e:
        result[name] = {"openpyxl": {"error": repr(e)}}

out = os.path.join(folder, "csv")
profile = "file://" + os.path.join(folder, "libreoffice-profile")
done = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                       "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", "--outdir", out]
                      + [os.path.join(folder, n) for n in names], capture_output=True, text=True, timeout=600)
for name in names:
    path = os.path.join(out, name[:-len(".xlsx")] + ".csv")
    if os.path.exists(path):
        with open(path, encoding="utf-8", newline="") as f:
            result[name]["libreoffice"] = list(csv.reader(f))
    else:
        result[name]["libreoffice"] = {"error": done.stdout[-1000:] + done.stderr[-1000:]}
print(json.dumps(result))
)";

// Each name maps to true when its workbook exists, else to the last 1000 characters of soffice's
// standard output and of its standard error.
constexpr const char* kSaveAsXlsxScript = R"(
import json, os, subprocess, sys
folder = sys.argv[1]
names = sorted(f for f in os.listdir(folder) if f.endswith(".csv"))
out = os.path.join(folder, "xlsx")
profile = "file://" + os.path.join(folder, "libreoffice-profile")
done = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--infilter=CSV:44,34,76,1",
                       "--convert-to", "xlsx", "--outdir", out] + [os.path.join(folder, n) for n in names],
                      capture_output=True, text=True, timeout=600)
result = {}
for name in names:
    path = os.path.join(out, name[:-len(".csv")] + ".xlsx")
    result[name] = True if os.path.exists(path) else done.stdout[-1000:] + done.stderr[-1000:]
print(json.dumps(result))
)";

}  // namespace

std::map<std::string, std::string> saved_as_xlsx_by_libreoffice(const std::filesystem::path& folder) {
    std::map<std::string, std::string> workbooks;
    const nlohmann::json result = run_python_json(kSaveAsXlsxScript, folder);
    for (const auto& [name, saved] : result.items()) {
        // An EXPECT, not an ASSERT: the loop goes on to the other files, and a file that failed is
        // left out of the map.
        EXPECT_EQ(saved, true) << name << ": " << saved.dump();
        // The map keeps the CSV name while the file on disk has the new ending: "a.csv" is read
        // from xlsx/a.xlsx.
        const std::string stem = name.substr(0, name.size() - std::string_view(".csv").size());
        if (saved == true) workbooks[name] = read_file(folder / "xlsx" / (stem + ".xlsx"));
    }
    return workbooks;
}

nlohmann::json read_with_spreadsheet_programs(const std::filesystem::path& folder) {
    return run_python_json(kScript, folder);
}

}  // namespace vantri::test
