// Every CSV download of the real server, read back with Python's csv module: a text that a
// spreadsheet would run as a formula starts with an apostrophe wherever it appears (names,
// specs, remarks, audit entries), while amounts, negative ones too, stay plain numbers.
#include "process/serving.h"

#include "reports/report_catalogue.h"
#include "support/document_seed.h"
#include "support/python_readers.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Texts a spreadsheet runs, each planted where the downloads show it.
const std::vector<std::string> kFormulaTexts = {"=1+1", "@SUM(A1)", "-2+3", "+cmd", "\t=2", "=HYPERLINK(\"x\")"};

class CsvFormulaTexts : public ServedProcessTest {
protected:
    void SetUp() override {
        seed_database(sandbox, std::string(document_seed_sql()) + R"sql(
UPDATE item SET name = '=1+1', spec = '@SUM(A1)' WHERE id = 1;
UPDATE item SET name = '-2+3' WHERE id = 2;
UPDATE customer SET name = '+cmd' WHERE id = 1;
UPDATE partner SET name = '+cmd' WHERE is_customer = 1;
)sql");
    }

    // Every CSV download with rows: each report route, the cost check, the documents, the
    // audit log and the master-data files.
    std::vector<std::string> csv_paths(const std::vector<std::int64_t>& documents) {
        std::vector<std::string> paths;
        std::set<std::string> routed;
        for (const ReportDef& report : report_catalogue()) {
            if (report.columns.empty() || !routed.insert(report.route).second) continue;
            const std::string query = report.key == "statement" ? "partner_key=P:1&" : "";
            paths.push_back("/api/reports/" + report.route + "?" + query + "format=csv");
        }
        paths.push_back("/api/stock/cost-recalc?format=csv");
        for (const std::int64_t id : documents) paths.push_back("/api/documents/" + std::to_string(id) + "/export?format=csv");
        paths.push_back("/api/audit-logs/export?format=csv");
        for (const char* base : {"/api/items", "/api/customers", "/api/suppliers"}) {
            paths.push_back(std::string(base) + "/export?format=csv");
        }
        return paths;
    }
};

}  // namespace

TEST_F(CsvFormulaTexts, EveryCsvDownloadWritesFormulaTextsWithAnApostropheAndNumbersAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // Bought at 0.37 and sold at 0.01, so the profit figures are negative; the audit log
    // gets an entry numbered by a formula text.
    std::vector<std::int64_t> documents;
    for (const auto& [type, price, remark] : {std::tuple{"PUR_IN", 37, "=HYPERLINK(\"x\")"}, {"SAL_OUT", 1, "\t=2"}}) {
        const nlohmann::json doc = {{"doc_type", type},
                                    {"warehouse_id", 1},
                                    {"doc_date", "2025-03-07"},
                                    {"partner_id", 1},
                                    {"remark", remark},
                                    {"confirm_credit", true},
                                    {"lines",
                                     {{{"item_id", 1}, {"qty", "3"}, {"price_cents", price}},
                                      {{"item_id", 2}, {"qty", "2"}, {"price_cents", price}}}}};
        const HttpReply created = call("POST", "/api/documents", doc.dump());
        ASSERT_EQ(created.status, 200) << created.body;
        documents.push_back(created.json()["id"].get<std::int64_t>());
    }
    ASSERT_EQ(call("POST", "/api/suppliers", nlohmann::json{{"code", "=2+3"}, {"name", "供应商"}}.dump()).status, 200);

    const std::regex number(R"([-+]?[0-9]+(\.[0-9]+)?%?)");
    std::set<std::string> guarded;
    bool negative_amount = false;
    for (const std::string& path : csv_paths(documents)) {
        const HttpReply reply = call("GET", path);
        ASSERT_EQ(reply.status, 200) << path << " " << reply.body;
        for (const nlohmann::json& row : python_csv_rows(reply.body)) {
            for (const nlohmann::json& cell : row) {
                const std::string text = cell.get<std::string>();
                if (text.empty()) continue;
                if (std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
                    EXPECT_TRUE(std::regex_match(text, number)) << path << ": " << testing::PrintToString(text);
                    negative_amount = negative_amount || text.front() == '-';
                }
                if (text.front() == '\'') guarded.insert(text.substr(1));
            }
        }
    }
    for (const std::string& text : kFormulaTexts) EXPECT_TRUE(guarded.contains(text)) << testing::PrintToString(text);
    EXPECT_TRUE(guarded.contains("=2+3"));
    EXPECT_TRUE(negative_amount);
}
