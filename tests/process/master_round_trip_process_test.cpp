// Master data through entry, export and import on the real server: a value the API takes
// comes back unchanged from its export file, or the API refuses it at entry naming the
// field; rows stored before those refusals keep being read, exported, imported back and
// edited; a CSV export opened by a spreadsheet and saved as a workbook imports back
// unchanged.
#include "process/serving.h"

#include "support/files.h"
#include "support/python_readers.h"
#include "support/spreadsheet_programs.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

class MasterRoundTrip : public ServedProcessTest {
protected:
    std::int64_t create(const std::string& path, const nlohmann::json& body) {
        const HttpReply reply = call("POST", path, body.dump());
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }

    // Every stored column of the records the files carry, and the item barcode lists.
    std::vector<std::string> stored() {
        Db db(sandbox.data_dir() / "app.db", 1);
        return sql_rows(db, R"sql(
SELECT 'item', id, code, name, spec, unit, unit_id, category_id, barcode, tax_rate_bp, status FROM item
UNION ALL SELECT 'barcode', item_id, barcode, is_primary, '', '', '', '', '', '', '' FROM item_barcode
UNION ALL SELECT 'customer', id, code, name, contact, phone, tax_no, credit_limit_cents, address, status, '' FROM customer
UNION ALL SELECT 'supplier', id, code, name, contact, phone, tax_no, address, status, '', '' FROM supplier
UNION ALL SELECT 'unit', id, code, name, is_deleted, '', '', '', '', '', '' FROM unit
UNION ALL SELECT 'category', id, parent_id, name, path, sort_order, status, '', '', '', '' FROM item_category
ORDER BY 1, 2, 3;)sql");
    }

    // Each kind exported, imported back as it came and exported again: every import is
    // taken, nothing stored changes, and the second files read as the first ones.
    void expect_files_import_back_unchanged() {
        const std::vector<std::string> before = stored();
        for (const char* base : {"/api/items", "/api/customers", "/api/suppliers"}) {
            const HttpReply file = call("GET", std::string(base) + "/export");
            ASSERT_EQ(file.status, 200) << base;
            const HttpReply back = call("POST", std::string(base) + "/import", file.body);
            EXPECT_EQ(back.status, 200) << base << " " << back.body;
            EXPECT_EQ(stored(), before) << base;
            EXPECT_EQ(python_xlsx_sheet(call("GET", std::string(base) + "/export").body), python_xlsx_sheet(file.body))
                << base;
        }
    }
};

}  // namespace

// Each value the files cannot carry back is refused where it is entered, with the field
// in the message, and the refused request changes nothing.
TEST_F(MasterRoundTrip, ValuesTheFilesCannotCarryBackAreRefusedAtEntryNamingTheField) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::int64_t box = create("/api/units", {{"code", "BOX"}, {"name", "盒"}});
    const std::int64_t item = create("/api/items", {{"code", "P1"}, {"name", "可乐"}, {"unit_id", box}});
    const std::int64_t customer = create("/api/customers", {{"code", "C1"}, {"name", "甲"}});
    const std::int64_t category = create("/api/item-categories", {{"name", "食品"}});
    const std::vector<std::string> before = stored();

    const struct {
        const char* method;
        std::string path;
        nlohmann::json body;
        const char* code;
        const char* message;
    } cases[] = {
        {"POST", "/api/items", {{"code", "P2"}, {"name", "x"}, {"barcode", "A|B"}}, "INVALID_INPUT", "条码不能包含「|」"},
        {"PUT", "/api/items/" + std::to_string(item), {{"code", "P1"}, {"name", "可乐"}, {"unit_id", box}, {"barcode", "|"}},
         "INVALID_INPUT", "条码不能包含「|」"},
        {"PUT", "/api/items/" + std::to_string(item) + "/barcodes", {{"barcodes", {"B1", "C|D"}}}, "INVALID_INPUT",
         "条码不能包含「|」"},
        {"POST", "/api/items", {{"code", " P3"}, {"name", "x"}}, "INVALID_INPUT", "编码不能以空格、制表符或换行开头或结尾"},
        {"POST", "/api/customers", {{"code", "C2\t"}, {"name", "乙"}}, "INVALID_INPUT",
         "编码不能以空格、制表符或换行开头或结尾"},
        {"POST", "/api/suppliers", {{"code", "S1"}, {"name", "丙 "}}, "INVALID_INPUT",
         "名称不能以空格、制表符或换行开头或结尾"},
        {"POST", "/api/items", {{"code", "P4"}, {"name", "x"}, {"spec", "\n500ml"}}, "INVALID_INPUT",
         "规格不能以空格、制表符或换行开头或结尾"},
        {"POST", "/api/units", {{"code", "U2"}, {"name", "箱\r"}}, "INVALID_INPUT",
         "名称不能以空格、制表符或换行开头或结尾"},
        {"POST", "/api/suppliers", {{"code", "S2"}, {"name", std::string("a\0b", 3)}}, "INVALID_INPUT",
         "名称不能包含空字符（U+0000）"},
        {"POST", "/api/customers", {{"code", "C3"}, {"name", "丁"}, {"credit_limit_cents", -1}}, "INVALID_INPUT",
         "信用额度不能为负数"},
        {"PUT", "/api/customers/" + std::to_string(customer), {{"code", "C1"}, {"name", "甲"}, {"credit_limit_cents", -50000}},
         "INVALID_INPUT", "信用额度不能为负数"},
        {"POST", "/api/item-categories", {{"name", "食品/饮料"}}, "INVALID_INPUT", "分类名称不能包含「/」"},
        {"PUT", "/api/item-categories/" + std::to_string(category), {{"name", "食/品"}}, "INVALID_INPUT",
         "分类名称不能包含「/」"},
        {"DELETE", "/api/units/" + std::to_string(box), nullptr, "UNIT_IN_USE",
         "该计量单位仍有商品在用，不能删除，可以停用"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = call(c.method, c.path, c.body.is_null() ? "" : c.body.dump());
        EXPECT_EQ(reply.status, 400) << c.method << " " << c.path << " " << reply.body;
        EXPECT_EQ(reply.json().value("code", ""), c.code) << c.path << " " << c.body.dump();
        EXPECT_EQ(reply.json().value("message", ""), c.message) << c.path << " " << c.body.dump();
    }
    EXPECT_EQ(stored(), before);

    // A unit no live item uses can go.
    const std::int64_t spare = create("/api/units", {{"code", "SPARE"}, {"name", "备用"}});
    EXPECT_EQ(call("DELETE", "/api/units/" + std::to_string(spare)).status, 200);
}

// What the API takes comes back unchanged: control characters, a text that reads like the
// files' own escape, a unit renamed after its items were saved, two units of one name, a
// nested category, barcode lists.
TEST_F(MasterRoundTrip, EveryValueTheApiTakesImportsBackUnchanged) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::int64_t box = create("/api/units", {{"code", "BOX"}, {"name", "盒"}});
    const std::int64_t case1 = create("/api/units", {{"code", "CASE1"}, {"name", "箱"}});
    const std::int64_t case2 = create("/api/units", {{"code", "CASE2"}, {"name", "箱"}});
    const std::int64_t food = create("/api/item-categories", {{"name", "食品"}});
    const std::int64_t drinks = create("/api/item-categories", {{"parent_id", food}, {"name", "饮料"}});
    create("/api/item-categories", {{"name", "饮料"}});

    const std::int64_t p1 = create("/api/items", {{"code", "P1"}, {"name", "a\x01" "b"}, {"spec", "\x0B" "竖"},
                                                  {"unit_id", box}, {"category_id", drinks}, {"tax_rate_bp", 1350}});
    ASSERT_EQ(call("PUT", "/api/items/" + std::to_string(p1) + "/barcodes",
                   nlohmann::json{{"barcodes", {"B1", "B_x0042_"}}}.dump()).status, 200);
    create("/api/items", {{"code", "P2"}, {"name", "回车\r中间"}, {"spec", "_x0041_"}, {"unit_id", case2}});
    create("/api/items", {{"code", "P3"}, {"name", "箱装"}, {"unit_id", case1}, {"status", false}});
    create("/api/customers", {{"code", "C1"}, {"name", "甲\x1F"}, {"address", "路\x02号"}, {"credit_limit_cents", 12345}});
    create("/api/suppliers", {{"code", "S1"}, {"name", "乙"}, {"contact", "\x0B" "联系人"}, {"phone", "=1+1"}});

    // The unit renamed: its items show the new name at once.
    ASSERT_EQ(call("PUT", "/api/units/" + std::to_string(box), nlohmann::json{{"code", "BOX"}, {"name", "礼盒"}}.dump()).status,
              200);
    const nlohmann::json items = call("GET", "/api/items").json();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["unit"], "礼盒");

    ASSERT_NO_FATAL_FAILURE(expect_files_import_back_unchanged());
}

// Rows stored before the refusals existed (a barcode holding "|", a category name holding
// "/", an item whose unit was deleted) export and import back unchanged, and their other
// fields can still be edited.
TEST_F(MasterRoundTrip, RowsStoredBeforeTheRefusalsKeepWorking) {
    seed_database(sandbox, R"sql(
INSERT INTO unit (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (900, 'OLD', '旧单位', 1, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00');
INSERT INTO item_category (id, parent_id, name, path, created_at, updated_at)
VALUES (500, 0, '旧/类', '/500/', '2024-01-01 00:00:00', '2024-01-01 00:00:00');
INSERT INTO item (id, code, name, unit, unit_id, category_id, barcode, created_at, updated_at)
VALUES (700, 'L1', '旧商品', '旧单位', 900, 500, 'L|1', '2024-01-01 00:00:00', '2024-01-01 00:00:00');
INSERT INTO item_barcode (id, item_id, barcode, is_primary, created_at)
VALUES (800, 700, 'L|1', 1, '2024-01-01 00:00:00'), (801, 700, 'L2', 0, '2024-01-01 00:00:00');
)sql");
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(expect_files_import_back_unchanged());

    nlohmann::json item = call("GET", "/api/items").json().at(0);
    EXPECT_EQ(item["barcode"], "L|1");
    item["spec"] = "改规格";
    const HttpReply edited = call("PUT", "/api/items/700", item.dump());
    EXPECT_EQ(edited.status, 200) << edited.body;
    const nlohmann::json saved = call("GET", "/api/items").json().at(0);
    EXPECT_EQ(saved["spec"], "改规格");
    EXPECT_EQ(saved["unit"], "旧单位");
    EXPECT_EQ(saved["unit_id"], 900);
    const HttpReply barcodes = call("PUT", "/api/items/700/barcodes", nlohmann::json{{"barcodes", {"L|1", "L3"}}}.dump());
    EXPECT_EQ(barcodes.status, 200) << barcodes.body;
    const HttpReply moved =
        call("PUT", "/api/item-categories/500", nlohmann::json{{"name", "旧/类"}, {"sort_order", 3}}.dump());
    EXPECT_EQ(moved.status, 200) << moved.body;
}

// Codes, phones, barcodes and tax numbers of digits that a spreadsheet opening a CSV file
// would read as other numbers (001 as 1, 0123 as 123, +86… without its sign, 20 digits
// rounded), beside texts it would run as formulas: each kind's CSV export, opened by
// LibreOffice and saved as .xlsx, imports back adding and changing nothing.
TEST_F(MasterRoundTrip, ACsvExportSavedAsAWorkbookByASpreadsheetImportsBackUnchanged) {
    ASSERT_NO_FATAL_FAILURE(serve());
    create("/api/customers", {{"code", "001"}, {"name", "甲"}, {"phone", "0123"}, {"tax_no", "91310000123456789012"}});
    create("/api/customers", {{"code", "002"}, {"name", "乙"}, {"phone", "+8613800138000"}, {"credit_limit_cents", 150}});
    create("/api/customers", {{"code", "3"}, {"name", "=1+1"}, {"phone", "13800138000"}});
    create("/api/suppliers", {{"code", "0007"}, {"name", "-丙"}, {"phone", "00852123"}});
    create("/api/items", {{"code", "0001"}, {"name", "可乐"}, {"spec", "0330"}, {"barcode", "012345678905"}});
    create("/api/items", {{"code", "0002"}, {"name", "雪碧"}, {"barcode", "6901234567892"}});
    const std::vector<std::string> before = stored();

    TempDir folder;
    const std::vector<std::string> bases = {"/api/items", "/api/customers", "/api/suppliers"};
    for (const std::string& base : bases) {
        const HttpReply file = call("GET", base + "/export?format=csv");
        ASSERT_EQ(file.status, 200) << base;
        write_file(folder / (base.substr(5) + ".csv"), file.body);
    }
    const std::map<std::string, std::string> workbooks = saved_as_xlsx_by_libreoffice(folder.path());
    for (const std::string& base : bases) {
        const auto saved = workbooks.find(base.substr(5) + ".csv");
        ASSERT_NE(saved, workbooks.end()) << base;
        const HttpReply back = call("POST", base + "/import", saved->second);
        ASSERT_EQ(back.status, 200) << base << " " << back.body;
        EXPECT_EQ(back.json().value("inserted", -1), 0) << base << " " << back.body;
        EXPECT_EQ(back.json().value("updated", -1), 0) << base << " " << back.body;
    }
    EXPECT_EQ(stored(), before);
}
