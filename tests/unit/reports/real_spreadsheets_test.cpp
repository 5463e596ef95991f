// Every kind of workbook the server writes (each report, a document, the master-data
// exports and templates, the opening templates, the audit export) opened by the programs
// people use: openpyxl reads it whole, LibreOffice converts it to the same cells, and every
// text of the same request's JSON that is more than ASCII (names, Chinese) shows in them. A supplier named
// with U+FFFE stands before others, so a file that such a name broke would lose them.
#include "report_world.h"

#include "support/server_fixture.h"
#include "support/spreadsheet_programs.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

using namespace vantri;
using namespace vantri::test;

namespace {

using Cells = std::vector<std::vector<std::string>>;

struct Download {
    std::string name;  // the file name the test gives it
    std::string xlsx;  // the download's path and query
    std::string json;  // the same request answered as JSON; empty when there is none
};

// Trailing empty cells and rows dropped: the programs differ only in how far they pad.
Cells trimmed(const nlohmann::json& rows) {
    Cells cells;
    for (const nlohmann::json& row : rows) {
        std::vector<std::string> texts = row.get<std::vector<std::string>>();
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        cells.push_back(std::move(texts));
    }
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

// The text as a workbook shows it: U+FFFE and U+FFFF, which XML cannot carry, as U+FFFD.
std::string as_written(std::string text) {
    for (const char* forbidden : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
        for (std::size_t at = text.find(forbidden); at != std::string::npos; at = text.find(forbidden, at)) {
            text.replace(at, 3, "\xEF\xBF\xBD");
        }
    }
    return text;
}

// The texts of a JSON answer that hold more than ASCII: names, labels, Chinese in general.
void collect_wide_texts(const nlohmann::json& value, std::set<std::string>& out) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (const unsigned char c : text) {
            if (c >= 0x80) {
                out.insert(as_written(text));
                break;
            }
        }
    } else if (value.is_structured()) {
        for (const nlohmann::json& member : value) collect_wide_texts(member, out);
    }
}

class RealSpreadsheets : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
        w = plant_report_world(*this, admin);
        for (const char* body : {R"({"code":"S-X","name":"A\ufffeB 供应商","contact":"张三"})",
                                 R"({"code":"S-Y","name":"后面的供应商乙","address":"上海市\uffff浦东"})"}) {
            const HttpReply reply = as_admin("POST", "/api/suppliers", body);
            ASSERT_EQ(reply.status, 200) << reply.body;
        }
    }
    ReportWorld w;
};

TEST_F(RealSpreadsheets, EveryWorkbookOpensWholeInOpenpyxlAndLibreOfficeWithTheCellsOfItsJson) {
    const std::string march = "from=2025-03-01&to=2025-03-31";
    const std::string sale = std::to_string(w.sale);
    const std::vector<Download> downloads = {
        {"stock-balance", "/api/reports/stock-balance?format=xlsx", "/api/reports/stock-balance"},
        {"inventory-summary", "/api/reports/inventory-summary?format=xlsx&" + march,
         "/api/reports/inventory-summary?" + march},
        {"stock-ledger", "/api/reports/stock-ledger?format=xlsx&" + march, "/api/reports/stock-ledger?" + march},
        {"goods-flow", "/api/reports/goods-flow?format=xlsx&" + march, "/api/reports/goods-flow?" + march},
        {"sales-detail", "/api/reports/sales-detail?format=xlsx&" + march, "/api/reports/sales-detail?" + march},
        {"sales-summary", "/api/reports/sales-summary?format=xlsx&" + march, "/api/reports/sales-summary?" + march},
        {"sales-profit", "/api/reports/sales-profit?format=xlsx&" + march, "/api/reports/sales-profit?" + march},
        {"purchase-detail", "/api/reports/purchase-detail?format=xlsx&" + march,
         "/api/reports/purchase-detail?" + march},
        {"purchase-summary", "/api/reports/purchase-summary?format=xlsx&" + march,
         "/api/reports/purchase-summary?" + march},
        {"other-flow-summary", "/api/reports/other-flow-summary?format=xlsx&" + march,
         "/api/reports/other-flow-summary?" + march},
        {"statement", "/api/reports/statement?format=xlsx&partner_key=" + w.customer_key + "&" + march,
         "/api/reports/statement?partner_key=" + w.customer_key + "&" + march},
        {"aging", "/api/reports/ar-ap-aging?format=xlsx&as_of=2025-04-30", "/api/reports/ar-ap-aging?as_of=2025-04-30"},
        {"fund-ledger", "/api/reports/fund-ledger?format=xlsx&account_id=1", "/api/reports/fund-ledger?account_id=1"},
        {"fund-balances", "/api/reports/fund-balances?format=xlsx", "/api/reports/fund-balances"},
        {"document", "/api/documents/" + sale + "/export?format=xlsx", "/api/documents/" + sale},
        {"items", "/api/items/export", "/api/items"},
        {"suppliers", "/api/suppliers/export", "/api/suppliers"},
        {"customers", "/api/customers/export", "/api/customers"},
        {"item-template", "/api/items/template", ""},
        {"supplier-template", "/api/suppliers/template", ""},
        {"customer-template", "/api/customers/template", ""},
        {"stock-opening", "/api/openings/stock/template", ""},
        {"receivable-opening", "/api/openings/receivable/template", ""},
        {"payable-opening", "/api/openings/payable/template", ""},
        {"fund-opening", "/api/openings/fund/template", ""},
        {"audit", "/api/audit-logs/export?format=xlsx", "/api/audit-logs"},
    };
    TempDir dir;
    std::map<std::string, std::set<std::string>> expected_texts;
    for (const Download& d : downloads) {
        const HttpReply file = as_admin("GET", d.xlsx);
        ASSERT_EQ(file.status, 200) << d.xlsx << ": " << file.body;
        std::ofstream(dir / (d.name + ".xlsx"), std::ios::binary) << file.body;
        if (d.json.empty()) continue;
        const HttpReply answer = as_admin("GET", d.json);
        ASSERT_EQ(answer.status, 200) << d.json << ": " << answer.body;
        collect_wide_texts(answer.json(), expected_texts[d.name]);
    }

    const nlohmann::json read = read_with_spreadsheet_programs(dir.path());
    ASSERT_TRUE(read.is_object());
    for (const Download& d : downloads) {
        SCOPED_TRACE(d.name);
        const nlohmann::json& both = read[d.name + ".xlsx"];
        ASSERT_TRUE(both["openpyxl"].is_array()) << both["openpyxl"].dump();
        ASSERT_TRUE(both["libreoffice"].is_array()) << both["libreoffice"].dump();
        const Cells cells = trimmed(both["openpyxl"]);
        EXPECT_EQ(trimmed(both["libreoffice"]), cells);
        EXPECT_GE(cells.size(), 1u);
        for (const std::string& text : expected_texts[d.name]) {
            const bool shown = std::any_of(cells.begin(), cells.end(), [&](const std::vector<std::string>& row) {
                return std::any_of(row.begin(), row.end(),
                                   [&](const std::string& cell) { return cell.find(text) != std::string::npos; });
            });
            EXPECT_TRUE(shown) << text;
        }
    }
    const nlohmann::json& suppliers = read["suppliers.xlsx"]["libreoffice"];
    ASSERT_TRUE(suppliers.is_array());
    const Cells supplier_cells = trimmed(suppliers);
    EXPECT_NE(std::find(supplier_cells.back().begin(), supplier_cells.back().end(), "后面的供应商乙"),
              supplier_cells.back().end());
}

}  // namespace
