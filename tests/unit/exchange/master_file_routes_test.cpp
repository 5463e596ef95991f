// The export and template downloads of items, suppliers and customers through the real
// server, read back by openpyxl and Python's csv module: the captions the import accepts
// and the values in the forms it reads back.
#include "exchange/import_turn.h"
#include "exchange/import_steps.h"
#include "support/python_readers.h"
#include "support/server_fixture.h"
#include "unit/exchange/workbooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Texts = std::vector<std::string>;

// Starts a server before each test and keeps an administrator's session, which tests pass to
// send_as when a request needs headers of its own.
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
            // Reading the value as a string throws when the cell holds a number, so a comparison
            // of rows also proves that codes, rates and amounts are stored as text.
            for (const auto& cell : row) texts.push_back(cell["v"].is_null() ? "" : cell["v"].get<std::string>());
            rows.push_back(texts);
        }
        return rows;
    }

    // Posts one record and returns its id, or 0 when the answer has none. The status is checked
    // with EXPECT because ASSERT can only be used in functions returning void; a failed creation
    // is therefore reported while the test runs on.
    std::int64_t create(const std::string& path, const nlohmann::json& body) {
        const auto reply = as_admin("POST", path, body.dump());
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }

    // 食品/饮料 with an item in it holding two barcodes, and an uncategorised item whose
    // barcode stands only in its barcode field.
    void plant_items() {
        // The parent category comes first because the child needs its id. The item refers only to
        // the child, so the export has to walk up the parents to write 食品/饮料.
        const auto food = create("/api/item-categories", {{"name", "食品"}});
        const auto drinks = create("/api/item-categories", {{"name", "饮料"}, {"parent_id", food}});
        const auto cola = create("/api/items", {{"code", "A001"}, {"name", "可乐"}, {"spec", "330ml"},
                                                {"unit_id", 1}, {"category_id", drinks}, {"tax_rate_bp", 1350}});
        EXPECT_EQ(as_admin("PUT", "/api/items/" + std::to_string(cola) + "/barcodes", R"({"barcodes":["B1","B2"]})")
                      .status,
                  200);
        create("/api/items", {{"code", "A002"}, {"name", "纸巾"}, {"unit_id", 1}, {"status", false}});
        // Written straight to the table because the case needs a barcode with no entry in the
        // item's barcode list.
        exec("UPDATE item SET barcode = 'OLD9' WHERE code = 'A002';");
        // The code A000 would sort ahead of A001, so a deleted item that slipped into the export
        // would show at once as an additional row.
        const auto gone = create("/api/items", {{"code", "A000"}, {"name", "已删"}, {"unit_id", 1}});
        EXPECT_EQ(as_admin("DELETE", "/api/items/" + std::to_string(gone)).status, 200);
    }
};

}  // namespace

// Codes, ids and flags are exported in the form a user types them: 1350 basis points as "13.50",
// the status as 是 or 否, the unit by its name, and several barcodes joined by "|". An item without
// a category has an empty path, and an unset tax rate reads "0.00".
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

// The format is compared with its case, and an unknown one is no error: "CSV" and "xls" both
// answer 200 with a workbook, just as no format does.
TEST_F(MasterFileRoutes, OnlyTheExactFormatCsvGivesCsv) {
    create("/api/customers", {{"code", "C1"}, {"name", "张三, 李四"}, {"credit_limit_cents", 100000}});
    const auto csv = as_admin("GET", "/api/customers/export?format=csv");
    ASSERT_EQ(csv.status, 200) << csv.body;
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding; without it Chinese captions may open garbled.
    EXPECT_TRUE(csv.body.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"customers-"));
    EXPECT_TRUE(csv.header("Content-Disposition").ends_with(".csv\""));
    // The comma in the customer's name shows that such a field is quoted, as it would otherwise
    // split into two columns. The limit of 100000 cents is written as 1000.00 yuan.
    EXPECT_EQ(python_csv_rows(csv.body),
              nlohmann::json({{"编码", "名称", "联系人", "电话", "税号", "信用额度（元）", "地址", "启用"},
                              {"C1", "张三, 李四", "", "", "", "1000.00", "", "是"}}));

    for (const char* query : {"?format=CSV", "?format=xls", "?format=xlsx", ""}) {
        SCOPED_TRACE(query);
        const auto xlsx = as_admin("GET", std::string("/api/customers/export") + query);
        ASSERT_EQ(xlsx.status, 200);
        // A workbook is a ZIP archive, which begins with the letters PK.
        EXPECT_TRUE(xlsx.body.starts_with("PK"));
        EXPECT_TRUE(xlsx.header("Content-Disposition").ends_with(".xlsx\""));
    }
}

// A table without rows is still a valid export: its captions are written, so the file can be
// filled in and imported.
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
        // Puts a supplier in the table before a template is asked for, so that a template built
        // from the export's rows would give itself away. The code contains the file name because
        // the three cases share one database and need distinct codes.
        create("/api/suppliers", {{"code", std::string("S-") + c.file}, {"name", "有数据也不写入模板"}});
        const auto reply = as_admin("GET", c.path);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Disposition"), std::string("attachment; filename=\"") + c.file + "\"");
        const auto sheet = python_xlsx_sheet(reply.body);
        EXPECT_EQ(sheet["title"], c.title);
        EXPECT_EQ(sheet_rows(sheet), std::vector<Texts>{c.captions});
    }
}

// A session that may only read gets the templates too, although it cannot import what it fills in;
// the import itself asks for the writing right.
TEST_F(MasterFileRoutes, ReadingRightsGiveExportsAndTemplates) {
    const SessionCookie viewer = session_of("viewer", "viewer");
    for (const char* base : {"/api/items", "/api/suppliers", "/api/customers"}) {
        for (const char* route : {"/export", "/export?format=csv", "/template"}) {
            EXPECT_EQ(client().send_as(viewer, "GET", std::string(base) + route).status, 200) << base << route;
        }
    }
}

namespace {

// An upload as the web client sends it: the raw workbook, its name percent-encoded.
httplib::Headers named(const std::string& encoded) { return {{"X-File-Name", encoded}}; }

}  // namespace

TEST_F(MasterFileRoutes, AnImportWithoutProblemsAnswersItsCountsAndTheBackupItTook) {
    const auto uploaded = client().send_as(admin, "POST", "/api/suppliers/import",
                                           workbook({{"编码", "名称"}, {"S3", "丙"}, {"S4", "丁"}}),
                                           named("%E4%BE%9B.xlsx"));
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    EXPECT_EQ(uploaded.header("Cache-Control"), "no-store");
    const auto answer = uploaded.json();
    // The backup's name is taken from the answer and put into the expected object, so that the
    // whole answer can be compared and an additional or missing field fails. Its form and the file
    // on disk are then checked separately.
    const std::string backup = answer["backup"];
    EXPECT_EQ(answer, nlohmann::json({{"ok", true}, {"inserted", 2}, {"updated", 0}, {"backup", backup}}));
    EXPECT_TRUE(backup.starts_with("app-") && backup.ends_with("-pre-import-supplier.db")) << backup;
    EXPECT_TRUE(std::filesystem::is_regular_file(services.backups_dir() / backup));
    // The audit row carries the decoded file name, not the percent-encoded header, together with
    // the same counts as the answer.
    EXPECT_EQ(sql_rows(db(), "SELECT action, entity, entity_no, detail FROM audit_log WHERE action = 'import' "
                             "ORDER BY id DESC LIMIT 1;"),
              std::vector<std::string>{"import|supplier|供.xlsx|批量导入新增 2 条，更新 0 条"});

    // "a" and 50 × 商 is stored cut at the last whole character within 120 bytes.
    std::string long_name = "a";
    // Each 商 takes nine characters in the header but three bytes once decoded. The limit applies
    // to the decoded name, so 1 + 39 × 3 = 118 bytes are kept. The workbook has captions only,
    // which imports as zero rows and still leaves an audit row.
    for (int i = 0; i < 50; ++i) long_name += "%E5%95%86";
    ASSERT_EQ(client().send_as(admin, "POST", "/api/suppliers/import", workbook({{"编码", "名称"}}), named(long_name))
                  .status,
              200);
    std::string stored = "a";
    for (int i = 0; i < 39; ++i) stored += "商";
    EXPECT_EQ(mdb.query_text("SELECT entity_no FROM audit_log WHERE action = 'import' ORDER BY id DESC LIMIT 1;"),
              stored);
}

// Rows are numbered as in the sheet, with the captions in row 1, so the blank item is row 3 and A6
// is row 7. Checking goes on after a problem. The message counts rows, not problems: three errors
// in two rows give "共 2 行". An empty 启用 cell is no problem, whereas "Y" is.
TEST_F(MasterFileRoutes, RowProblemsAnswerEveryProblemAndCountTheRows) {
    const auto reply = as_admin("POST", "/api/items/import",
                                workbook({{"商品编码", "商品名称", "计量单位", "启用"},
                                          {"A1", "甲", "件", ""},
                                          {"", "", "件", ""},
                                          {"A3", "丙", "件", ""},
                                          {"A4", "丁", "件", ""},
                                          {"A5", "戊", "件", ""},
                                          {"A6", "己", "件", "Y"}}));
    ASSERT_EQ(reply.status, 400);
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"({"ok":false,"code":"IMPORT_INVALID",
        "message":"共 2 行有问题，未导入任何数据","errors":[
        {"row":3,"column":"商品编码","reason":"不能为空"},
        {"row":3,"column":"商品名称","reason":"新增商品时不能为空"},
        {"row":7,"column":"启用","reason":"应为 是/否、1/0、TRUE/FALSE 或 启用/停用"}]})"));
    // One bad row holds back the good ones as well, so A1 and A3 to A5 are not written either.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM item;"), 0);
    // The backup is taken only once the rows have passed their checks, so a refused file does not
    // even create the directory.
    EXPECT_FALSE(std::filesystem::exists(services.backups_dir()));
}

TEST_F(MasterFileRoutes, WholeFileRefusalsAnswerTheirCodeAndMessage) {
    SheetCells too_many{{"编码", "名称"}};
    // 5001 data rows are one more than an import takes; the caption row does not count towards the
    // limit.
    for (int i = 0; i < 5001; ++i) too_many.push_back({std::string("C").append(std::to_string(i)), "名"});
    struct Case {
        std::string body;
        std::string error;
    };
    // These problems concern the file as a whole, so they answer a single code and message instead
    // of a list of row errors. The last two workbooks have no data rows, which shows that captions
    // are checked even when there is nothing to import.
    for (const Case& c : {Case{"", "400 IMPORT_INVALID 请选择要导入的 .xlsx 文件"},
                          Case{"PK not really a zip, long enough to be searched", "400 IMPORT_INVALID 文件不是有效的 xlsx（找不到 ZIP 目录）"},
                          Case{workbook(too_many), "400 IMPORT_TOO_LARGE 单次最多导入 5000 行，请分批导入"},
                          Case{workbook({{"编码", "名称", "备注"}}),
                               "400 IMPORT_INVALID 表头「备注」不是可导入的列；可用列：编码、名称、联系人、电话、税号、信用额度（元）、地址、启用"},
                          Case{workbook({{"编码", "", "名称", "电话", "备注"}}), "400 IMPORT_INVALID 表头第 B 列没有列名"}}) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(as_admin("POST", "/api/customers/import", c.body).error(), c.error);
    }
    // 5 MB is counted as 5 × 1024 × 1024 = 5242880 bytes, so this body is one byte over.
    const auto oversized = as_admin("POST", "/api/customers/import", std::string(5'242'881, 'x'));
    if (oversized.status != 0) {  // the client may fail to send the rest once the server has answered
        EXPECT_EQ(oversized.error(), "413 PAYLOAD_TOO_LARGE 文件超过 5 MB 上限，请拆分后再导入");
    }
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM customer;"), 0);
}

// While one import holds the turn, the others wait for it and are told so when it does
// not come in time, the master-data and the opening-balance imports alike.
TEST_F(MasterFileRoutes, AnImportThatCannotHaveItsTurnInTimeIsToldSoAndWritesNothing) {
    const std::string items = workbook({{"商品编码", "商品名称", "计量单位"}, {"A1", "甲", "件"}});
    const std::string funds = workbook({{"账户编码", "期初余额（元）"}});
    // The bodies are held by reference, so both workbooks above must outlive this array and the
    // threads that send them.
    const struct {
        const char* path;
        const std::string& body;
    } cases[] = {{"/api/items/import", items}, {"/api/openings/fund/import", funds}};
    // Sized before the threads start: each one writes only its own element, so no lock is needed,
    // and the vector must not grow while they run. The replies are read after the joins.
    std::vector<HttpReply> replies(std::size(cases));
    {
        // The turn is held until the closing brace. The senders must be joined inside this block,
        // since releasing the turn earlier would let a waiting import go ahead instead of running
        // out of time.
        const ImportTurn held;
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // The index is captured by value because the loop changes it while the threads are
            // running.
            senders.emplace_back([&, i] { replies[i] = as_admin("POST", cases[i].path, cases[i].body); });
        }
        for (auto& sender : senders) sender.join();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(replies[i].error(), "409 IMPORT_BUSY 另一个导入正在进行，请稍后重试") << cases[i].path;
    }
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM item;"), 0);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'import';"), 0);
    EXPECT_FALSE(std::filesystem::exists(services.backups_dir()));

    // With the turn released, the very same requests succeed, so it was the turn and nothing in
    // the files that had them refused. The opening-balance file has no data rows, hence only the
    // one item is added.
    for (const auto& c : cases) EXPECT_EQ(as_admin("POST", c.path, c.body).status, 200) << c.path;
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM item;"), 1);
}

// The file would import without a problem, so the refusal can only come from the missing right,
// which the message names.
TEST_F(MasterFileRoutes, ImportingNeedsTheWritingRight) {
    const SessionCookie viewer = session_of("viewer", "viewer");
    const std::string file = workbook({{"商品编码", "商品名称", "计量单位"}, {"A1", "甲", "件"}});
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/items/import", file).error(),
              "403 FORBIDDEN 没有权限执行该操作: item.write");
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM item;"), 0);
}

TEST_F(MasterFileRoutes, AnExportImportsBackChangingNothingAndCountingNoRowUpdated) {
    plant_items();
    create("/api/suppliers", {{"code", "S1"}, {"name", "供"}, {"contact", "王"}, {"status", false}});
    create("/api/customers", {{"code", "C1"}, {"name", "客"}, {"credit_limit_cents", 123456}, {"tax_no", "91X"}});
    // UNION ALL needs the same number of columns in every part, so the shorter tables are padded
    // with empty texts to the eleven of item. The leading letter tells the tables apart, and the
    // ordering makes the two snapshots comparable row by row. Deleted items are included with
    // their flag, so reviving one would show.
    const std::string snapshot_sql =
        "SELECT 'i', code, name, spec, unit, unit_id, category_id, tax_rate_bp, status, barcode, is_deleted FROM item "
        "UNION ALL SELECT 'b', item_id, barcode, is_primary, '', '', '', '', '', '', '' FROM item_barcode "
        "UNION ALL SELECT 's', code, name, contact, phone, tax_no, address, status, '', '', '' FROM supplier "
        "UNION ALL SELECT 'c', code, name, contact, phone, tax_no, address, status, credit_limit_cents, '', '' "
        "FROM customer ORDER BY 1, 2, 3;";
    const auto before = sql_rows(db(), snapshot_sql);
    for (const std::string base : {"/api/items", "/api/suppliers", "/api/customers"}) {
        // The exported workbook is posted back byte for byte. This works only while export and
        // import agree on captions and value forms, for instance 123456 cents written as 1234.56
        // and read back as 123456.
        const auto reply = as_admin("POST", base + "/import", as_admin("GET", base + "/export").body);
        ASSERT_EQ(reply.status, 200) << base << " " << reply.body;
        // A row that matches its record counts as neither updated nor inserted, so the counts tell
        // how much an import changed.
        EXPECT_EQ(reply.json()["updated"], 0) << base;
        EXPECT_EQ(reply.json()["inserted"], 0) << base;
    }
    // A002's barcode, kept only in its barcode field, stays so: the cell shows it as it is.
    EXPECT_EQ(sql_rows(db(), snapshot_sql), before);
}

// Another user's item saved after the rows were checked, before the import's write begins.
TEST_F(MasterFileRoutes, ABarcodeTakenAfterTheChecksAnswers409NamingTheRowAndWritesNothing) {
    // Clears the hook on every way out of the test, including an early return from a failed
    // assertion. A hook left behind would run in later imports with a pointer to a fixture that is
    // gone.
    struct OtherUser {
        explicit OtherUser(std::function<void()> save) { set_import_write_hook(std::move(save)); }
        ~OtherUser() { set_import_write_hook({}); }
    } other_user([this] {
        create("/api/items", {{"code", "X1"}, {"name", "别人的"}, {"unit_id", 1}, {"barcode", "NB1"}});
    });
    // NB1 is still free while the rows are checked and is taken by X1 just before the write, so
    // only the write can notice the clash. It still has to name the sheet row: N1 stands in row 2,
    // below the captions.
    const auto reply = as_admin("POST", "/api/items/import",
                                workbook({{"商品编码", "商品名称", "计量单位", "条码"}, {"N1", "新品", "件", "NB1"}}));
    EXPECT_EQ(reply.error(), "409 DUPLICATE_BARCODE 第 2 行：条码已被商品 X1 占用：NB1");
    EXPECT_EQ(sql_rows(db(), "SELECT code, barcode FROM item;"), std::vector<std::string>{"X1|NB1"});
}

// Does without the fixture because the backup directory has to be configured before the server
// starts, and the fixture's SetUp would have started it already.
TEST(MasterFileBackups, AnUnwritableBackupDirectoryRefusesTheImportAndWritesNothing) {
    InProcessServer served;
    const auto file = served.mdb.path().parent_path() / "backup-file";
    // A regular file stands where the directory should be, so no backup can be created under that
    // path, whatever rights the test runs with.
    std::ofstream(file) << "not a directory";
    served.services.configured_backups_dir = file;
    served.start_server("local");
    const SessionCookie admin = sign_in(served.mdb.db(), 1);
    const auto reply = HttpTestClient(served.port).send_as(admin, "POST", "/api/suppliers/import",
                                                           workbook({{"编码", "名称"}, {"S1", "甲"}}));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json()["code"], "BACKUP_DIR_UNWRITABLE");
    EXPECT_TRUE(reply.json()["message"].get<std::string>().starts_with("导入前自动备份失败，已中止：")) << reply.body;
    // The backup comes before the write, and its failure ends the import: the valid supplier S1 is
    // not saved without a copy to go back to.
    EXPECT_EQ(served.mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);
}

// The example of the API documentation without its content type: curl --data-binary sends
// the workbook as a form (application/x-www-form-urlencoded), which the HTTP library
// refuses beyond 8 KiB unless the upload reads its body itself.
TEST_F(MasterFileRoutes, AnUploadSentAsAFormBeyond8KiBImports) {
    SheetCells rows{{"编码", "名称"}};
    // The names differ from row to row so that the workbook does not compress to almost nothing.
    // 2000 rows also stay below the 5000 an import takes.
    for (int i = 0; i < 2000; ++i) rows.push_back({std::string("S").append(std::to_string(i)), std::to_string(i * 7919)});
    const std::string file = workbook(rows);
    // At or below 8 KiB the form limit would not come into play and the test would pass without
    // proving anything.
    ASSERT_GT(file.size(), 8192u);
    const auto reply = client().send_as(admin, "POST", "/api/suppliers/import", file,
                                        {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["inserted"], 2000);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 2000);
}
