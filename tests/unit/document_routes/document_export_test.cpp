// GET /api/documents/{id}/export over a saved purchase-receipt draft: the CSV layout
// byte for byte with raw cells, the workbook read back by openpyxl, the format switch,
// and deleted items.
#include "support/document_seed.h"
#include "support/python_readers.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

using namespace vantri;
using namespace vantri::test;

namespace {

// Every test but the last exports the one draft that SetUp saves through the API, so the cells
// come from a document written by the real save route. SetUp keeps the id and number from the
// save's answer; export_as builds the path from that id, and the tests expect the number in file
// names and cells.
class DocumentExport : public ServerFixture {
protected:
    void SetUp() override {
        seed_document_world(db());
        start_server("local");
        admin = admin_session();
        const nlohmann::json body = {
            {"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"partner_id", 1},
            {"remark", "=1+2"},     {"save_as_draft", true},
            {"lines", {{{"item_id", 2}, {"qty", "10"}, {"price_cents", 1000}, {"tax_rate_bp", 0}},
                       {{"item_id", 1}, {"qty", "1"}, {"price_cents", 113}, {"tax_rate_bp", 1300}, {"price_includes_tax", true}}}}};
        const HttpReply saved = as_admin("POST", "/api/documents", body.dump());
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with id
        // 0.
        ASSERT_EQ(saved.status, 200) << saved.body;
        id = saved.json()["id"].get<std::int64_t>();
        doc_no = saved.json()["doc_no"].get<std::string>();
    }
    HttpReply export_as(const std::string& query) {
        return as_admin("GET", "/api/documents/" + std::to_string(id) + "/export" + query);
    }

    std::int64_t id = 0;
    std::string doc_no;
};

TEST_F(DocumentExport, TheCsvHoldsLabelsLinesAndTotalsWithFormulaTextsGuarded) {
    const std::string partner = as_admin("GET", "/api/documents/" + std::to_string(id)).json()["partner"];
    // The switch tells case apart: XLSX in capitals gets the CSV, just as an absent format does.
    for (const char* query : {"", "?format=csv", "?format=XLSX"}) {
        const HttpReply reply = export_as(query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"" + doc_no + ".csv\"");
        EXPECT_EQ(reply.header_count("Cache-Control"), 0u);
        // Totals stand under their own columns of the 13: amount in the 8th, net in the 11th, tax
        // in the 12th, total in the 13th. The apostrophe before =1+2 keeps a spreadsheet from
        // evaluating the remark.
        EXPECT_EQ(reply.body, "\xEF\xBB\xBF"
                              "单号," + doc_no + "\r\n"
                              "日期,2025-03-07\r\n"
                              "往来单位," + partner + "\r\n"
                              "备注,'=1+2\r\n"
                              "\r\n"
                              "行号,商品编码,商品名称,规格,单位,数量,单价（元）,金额（录入价）,税率,含税,净额（元）,税额（元）,价税合计（元）\r\n"
                              "1,B001,商品B,,米,10,10.00,100.00,0%,否,100.00,0.00,100.00\r\n"
                              "2,A001,商品A,,件,1,1.13,1.13,13%,是,1.00,0.13,1.13\r\n"
                              "\r\n"
                              "合计金额,,,,,,,101.13,,,101.00,0.13,101.13\r\n"
                              "税额,,,,,,,,,,,0.13,\r\n"
                              "价税合计,,,,,,,,,,,,101.13\r\n")
            << query;
    }
}

TEST_F(DocumentExport, ALineWhoseItemWasDeletedShowsNoItemColumns) {
    exec("UPDATE item SET is_deleted = 1 WHERE id = 1;");
    const HttpReply reply = export_as("");
    ASSERT_EQ(reply.status, 200);
    // Item 1 is on the second line. Code, name, spec and unit go blank, but the line itself stays
    // with its quantity and price.
    EXPECT_NE(reply.body.find("\r\n2,,,,,1,1.13,"), std::string::npos);
}

TEST_F(DocumentExport, TheWorkbookHasBoldHeadingsInRowFiveAndAmountCells) {
    const HttpReply reply = export_as("?format=xlsx");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"" + doc_no + ".xlsx\"");
    const nlohmann::json sheet = python_xlsx_sheet(reply.body);
    // The lookups below use operator[] on a const json, which needs an object that has the key.
    ASSERT_TRUE(sheet.is_object());
    EXPECT_EQ(sheet["title"], doc_no);
    const nlohmann::json& rows = sheet["rows"];
    // The CSV's blank lines have no row here: 4 labels, 1 heading, 2 lines and 3 totals, so the
    // totals start at rows[7].
    ASSERT_EQ(rows.size(), 4u + 1u + 2u + 3u);
    EXPECT_EQ(rows[3][1]["v"], "=1+2");  // text, never a formula
    EXPECT_EQ(rows[4][0]["v"], "行号");
    for (const auto& cell : rows[4]) EXPECT_TRUE(cell["bold"].get<bool>());
    // The quantity is a text cell, while the amount below is a number formatted to two places.
    EXPECT_EQ(rows[5][5]["v"], "10");
    EXPECT_EQ(rows[5][7]["v"], 100.0);
    EXPECT_EQ(rows[5][7]["fmt"], "0.00");
    EXPECT_FALSE(rows[5][0]["bold"].get<bool>());
    EXPECT_EQ(rows[7][0]["v"], "合计金额");
    EXPECT_EQ(rows[7][12]["v"], 101.13);
    EXPECT_EQ(rows[9][12]["v"], 101.13);
}

TEST_F(DocumentExport, AnUnknownDocumentIsNotFound) {
    EXPECT_EQ(as_admin("GET", "/api/documents/999999/export").error(), "404 NOT_FOUND 单据不存在");
}

}  // namespace
