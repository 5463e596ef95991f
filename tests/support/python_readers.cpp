#include "support/python_readers.h"

#include "support/host_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantri::test {

namespace {

constexpr const char* kCsvScript = R"(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)";

constexpr const char* kXlsxScript = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = [[{"v": c.value, "bold": bool(c.font.b), "align": c.alignment.horizontal, "fmt": c.number_format}
         for c in row] for row in ws.iter_rows()]
print(json.dumps({"title": ws.title, "rows": rows}, default=str))
)";

constexpr const char* kXlsxWriterScript = R"(
import io, json, sys, openpyxl
wb = openpyxl.Workbook()
for row in json.load(open(sys.argv[1], encoding="utf-8")):
    wb.active.append(row)
out = io.BytesIO()
wb.save(out)
print(json.dumps(list(out.getvalue())))
)";

constexpr const char* kStyledWriterScript = R"(
import datetime, io, json, sys, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
given = json.load(open(sys.argv[1], encoding="utf-8"))
wb = openpyxl.Workbook()
if given["date1904"]:
    wb.epoch = CALENDAR_MAC_1904
for r, row in enumerate(given["rows"], start=1):
    for c, value in enumerate(row, start=1):
        cell = wb.active.cell(row=r, column=c)
        if isinstance(value, dict) and "date" in value:
            cell.value = datetime.date.fromisoformat(value["date"])
        elif isinstance(value, dict):
            cell.value = value["v"]
            cell.number_format = value["fmt"]
        else:
            cell.value = value
out = io.BytesIO()
wb.save(out)
print(json.dumps(list(out.getvalue())))
)";

std::string bytes_of(const nlohmann::json& written) {
    std::string bytes;
    if (written.is_array()) {
        for (const auto& b : written) bytes += static_cast<char>(b.get<int>());
    }
    return bytes;
}

nlohmann::json run_reader(const char* script, const std::string& bytes, const char* suffix) {
    TempDir dir;
    const auto data_path = dir / (std::string("data") + suffix);
    std::ofstream(data_path, std::ios::binary) << bytes;
    return run_python_json(script, data_path);
}

}  // namespace

nlohmann::json run_python_json(const std::string& script, const std::filesystem::path& argument) {
    TempDir dir;
    const auto script_path = dir / "script.py";
    std::ofstream(script_path) << script;
    const HostRun run = run_host_program("/usr/bin/python3", {host_path(script_path), host_path(argument)});
    if (!run.ran || run.exit_code != 0) {
        ADD_FAILURE() << "python3 failed: " << run.output;
        return nullptr;
    }
    return nlohmann::json::parse(run.output);
}

nlohmann::json python_csv_rows(const std::string& bytes) { return run_reader(kCsvScript, bytes, ".csv"); }

nlohmann::json python_xlsx_sheet(const std::string& bytes) { return run_reader(kXlsxScript, bytes, ".xlsx"); }

std::string python_xlsx_workbook(const nlohmann::json& rows) {
    return bytes_of(run_reader(kXlsxWriterScript, rows.dump(), ".json"));
}

std::string python_xlsx_styled_workbook(const nlohmann::json& rows, bool date1904) {
    const nlohmann::json given{{"rows", rows}, {"date1904", date1904}};
    return bytes_of(run_reader(kStyledWriterScript, given.dump(), ".json"));
}

}  // namespace vantri::test
