// The sales, purchase and fund report tests: the report world through the real server,
// with short-cuts for a report's reply, the lines of a CSV download, and a workbook
// read back by openpyxl as the texts its CSV twin holds.
#pragma once

#include "report_world.h"

#include "support/python_readers.h"
#include "support/server_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vantri::test {

class TradeReportTest : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
        w = plant_report_world(*this, admin);
    }
    HttpReply report(const std::string& path_and_query) { return as_admin("GET", "/api/reports/" + path_and_query); }
    std::string doc_no(std::int64_t id) { return mdb.query_text("SELECT doc_no FROM doc_header WHERE id = " + std::to_string(id)); }

    ReportWorld w;
};

// The CR LF lines of a CSV body after its byte-order mark.
inline std::vector<std::string> csv_lines(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t at; (at = body.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(body.substr(start, at - start));
    }
    return lines;
}

// The workbook's cells as the CSV writes them: amounts (format "0.00") with two
// decimals, integers in decimal, empty cells as "", trailing empty cells dropped.
inline nlohmann::json xlsx_as_csv_texts(const std::string& workbook) {
    nlohmann::json rows = nlohmann::json::array();
    const nlohmann::json sheet = python_xlsx_sheet(workbook);
    for (const nlohmann::json& row : sheet["rows"]) {
        std::vector<std::string> texts;
        for (const nlohmann::json& cell : row) {
            const nlohmann::json& v = cell["v"];
            if (v.is_null()) {
                texts.emplace_back();
            } else if (v.is_string()) {
                texts.push_back(v.get<std::string>());
            } else if (cell["fmt"] == "0.00") {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.2f", v.get<double>());
                texts.emplace_back(buf);
            } else {
                texts.push_back(std::to_string(v.get<long long>()));
            }
        }
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        rows.push_back(texts);
    }
    return rows;
}

inline nlohmann::json csv_texts_trimmed(const std::string& csv) {
    nlohmann::json rows = nlohmann::json::array();
    for (nlohmann::json row : python_csv_rows(csv)) {
        while (!row.empty() && row.back() == "") row.erase(row.size() - 1);
        rows.push_back(row);
    }
    return rows;
}

// The CSV and the XLSX download of one report hold the same cells, the export time of
// the header block (its third row) aside.
inline void expect_xlsx_equals_csv(const std::string& csv, const std::string& xlsx, bool header_block = true) {
    nlohmann::json from_csv = csv_texts_trimmed(csv);
    nlohmann::json from_xlsx = xlsx_as_csv_texts(xlsx);
    ASSERT_GT(from_csv.size(), header_block ? 6u : 1u);
    ASSERT_EQ(from_csv.size(), from_xlsx.size());
    if (header_block) from_csv[2] = from_xlsx[2] = "export time";
    EXPECT_EQ(from_csv, from_xlsx);
}

}  // namespace vantri::test
