// The export and template downloads of items, suppliers and customers through the real
// server, read back by openpyxl and Python's csv module: the captions the import accepts
// and the values in the forms it reads back.
#include "support/python_readers.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Texts = std::vector<std::string>;

class MasterFileRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }

    // The text rows openpyxl reads from a workbook answer (None cells as "").
    static std::vector<Texts> sheet_rows(const nlohmann::json& sheet) {
        std::vector<Texts> rows;
        for (const auto& row : sheet["rows"]) {
            Texts texts;
            for (const auto& cell : row) texts.push_back(cell["v"].is_null() ? "" : cell["v"].get<std::string>());
            rows.push_back(texts);
        }
        return rows;
    }

    std::int64_t create(const std::string& path, const nlohmann::json& body) {
        const auto reply = as_admin("POST", path, body.dump());
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }

    // 食品/饮料 with an item in it holding two barcodes, and an uncategorised item whose
    // barcode stands only in its barcode field.
    void plant_items() {
        const auto food = create("/api/item-categories", {{"name", "食品"}});
        const auto drinks = create("/api/item-categories", {{"name", "饮料"}, {"parent_id", food}});
        const auto cola = create("/api/items", {{"code", "A001"}, {"name", "可乐"}, {"spec", "330ml"},
                                                {"unit_id", 1}, {"category_id", drinks}, {"tax_rate_bp", 1350}});
        EXPECT_EQ(as_admin("PUT", "/api/items/" + std::to_string(cola) + "/barcodes", R"({"barcodes":["B1","B2"]})")
                      .status,
                  200);
        create("/api/items", {{"code", "A002"}, {"name", "纸巾"}, {"unit_id", 1}, {"status", false}});
        exec("UPDATE item SET barcode = 'OLD9' WHERE code = 'A002';");
        const auto gone = create("/api/items", {{"code", "A000"}, {"name", "已删"}, {"unit_id", 1}});
        EXPECT_EQ(as_admin("DELETE", "/api/items/" + std::to_string(gone)).status, 200);
    }
};

}  // namespace

TEST_F(MasterFileRoutes, ItemExportWritesTheImportCaptionsAndReadableValuesForLiveItems) {
    plant_items();
    const auto reply = as_admin("GET", "/api/items/export");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    const std::string disposition = reply.header("Content-Disposition");
    EXPECT_TRUE(disposition.starts_with("attachment; filename=\"items-")) << disposition;
    EXPECT_TRUE(disposition.ends_with(".xlsx\"")) << disposition;

    const auto sheet = python_xlsx_sheet(reply.body);
    EXPECT_EQ(sheet["title"], "商品");
    EXPECT_EQ(sheet_rows(sheet),
              (std::vector<Texts>{{"商品编码", "商品名称", "规格", "计量单位", "分类路径", "条码", "税率%", "启用"},
                                  {"A001", "可乐", "330ml", "件", "食品/饮料", "B1|B2", "13.50", "是"},
                                  {"A002", "纸巾", "", "件", "", "OLD9", "0.00", "否"}}));
    EXPECT_TRUE(sheet["rows"][0][0]["bold"]);
    EXPECT_FALSE(sheet["rows"][1][0]["bold"]);
}

TEST_F(MasterFileRoutes, OnlyTheExactFormatCsvGivesCsv) {
    create("/api/customers", {{"code", "C1"}, {"name", "张三, 李四"}, {"credit_limit_cents", 100000}});
    const auto csv = as_admin("GET", "/api/customers/export?format=csv");
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_TRUE(csv.body.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"customers-"));
    EXPECT_TRUE(csv.header("Content-Disposition").ends_with(".csv\""));
    EXPECT_EQ(python_csv_rows(csv.body),
              nlohmann::json({{"编码", "名称", "联系人", "电话", "税号", "信用额度（元）", "地址", "启用"},
                              {"C1", "张三, 李四", "", "", "", "1000.00", "", "是"}}));

    for (const char* query : {"?format=CSV", "?format=xls", "?format=xlsx", ""}) {
        SCOPED_TRACE(query);
        const auto xlsx = as_admin("GET", std::string("/api/customers/export") + query);
        ASSERT_EQ(xlsx.status, 200);
        EXPECT_TRUE(xlsx.body.starts_with("PK"));
        EXPECT_TRUE(xlsx.header("Content-Disposition").ends_with(".xlsx\""));
    }
}

TEST_F(MasterFileRoutes, AnEmptyTableExportsItsHeaderAlone) {
    const auto sheet = python_xlsx_sheet(as_admin("GET", "/api/suppliers/export").body);
    EXPECT_EQ(sheet["title"], "供应商");
    EXPECT_EQ(sheet_rows(sheet), (std::vector<Texts>{{"编码", "名称", "联系人", "电话", "税号", "地址", "启用"}}));
}

TEST_F(MasterFileRoutes, TemplatesHoldTheCaptionsOfEachKindAndNothingElse) {
    struct Case {
        const char* path;
        const char* file;
        const char* title;
        Texts captions;
    };
    for (const Case& c : {Case{"/api/suppliers/template", "supplier-import-template.xlsx", "供应商",
                               {"编码", "名称", "联系人", "电话", "税号", "地址", "启用"}},
                          Case{"/api/items/template", "item-import-template.xlsx", "商品",
                               {"商品编码", "商品名称", "规格", "计量单位", "分类路径", "条码", "税率%", "启用"}},
                          Case{"/api/customers/template", "customer-import-template.xlsx", "客户",
                               {"编码", "名称", "联系人", "电话", "税号", "信用额度（元）", "地址", "启用"}}}) {
        SCOPED_TRACE(c.path);
        create("/api/suppliers", {{"code", std::string("S-") + c.file}, {"name", "有数据也不写入模板"}});
        const auto reply = as_admin("GET", c.path);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Disposition"), std::string("attachment; filename=\"") + c.file + "\"");
        const auto sheet = python_xlsx_sheet(reply.body);
        EXPECT_EQ(sheet["title"], c.title);
        EXPECT_EQ(sheet_rows(sheet), std::vector<Texts>{c.captions});
    }
}

TEST_F(MasterFileRoutes, ReadingRightsGiveExportsAndTemplates) {
    const SessionCookie viewer = session_of("viewer", "viewer");
    for (const char* base : {"/api/items", "/api/suppliers", "/api/customers"}) {
        for (const char* route : {"/export", "/export?format=csv", "/template"}) {
            EXPECT_EQ(client().send_as(viewer, "GET", std::string(base) + route).status, 200) << base << route;
        }
    }
}
