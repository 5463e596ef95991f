// The master-data import over a real database: every problem of every row reported with
// nothing written, the all-or-nothing write after a backup, the value rules of each
// column, and the limits and refusals of the file as a whole.
#include "exchange/master_import.h"

#include "exchange/import_steps.h"

#include "core/audit.h"
#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "exchange/master_columns.h"
#include "exchange/master_export.h"
#include "exchange/partner_merge.h"
#include "exchange/partner_merge_undo.h"
#include "export/csv.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_interrupt.h"
#include "masterdata/customer_service.h"
#include "masterdata/item_barcodes.h"
#include "masterdata/item_categories.h"
#include "support/app_error_of.h"
#include "support/files.h"
#include "support/migrated_db.h"
#include "support/python_readers.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "unit/exchange/workbooks.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Rows = std::vector<std::string>;

class MasterImport : public ::testing::Test {
protected:
    ImportReport run(MasterKind kind, const SheetCells& cells, std::string_view name = "t.xlsx") {
        return import_master(db(), kind, workbook(cells), name, backups());
    }
    std::string refusal(MasterKind kind, const std::string& content) {
        return app_error_of([&] { import_master(db(), kind, content, "t.xlsx", backups()); });
    }

    Db& db() { return mdb.db(); }
    std::filesystem::path backups() const { return dir.path() / "backups"; }
    std::size_t backup_count() const { return entry_count(backups()); }
    Rows items() {
        return sql_rows(mdb.db(), "SELECT code, name, spec, unit, unit_id, category_id, tax_rate_bp, status, barcode "
                                  "FROM item ORDER BY code;");
    }
    Rows barcodes() {
        return sql_rows(mdb.db(), "SELECT i.code, b.barcode, b.is_primary FROM item_barcode b JOIN item i ON "
                                  "i.id = b.item_id ORDER BY i.code, b.is_primary DESC, b.id;");
    }
    Rows audit_rows() {
        return sql_rows(mdb.db(), "SELECT action, entity, entity_id, entity_no, detail FROM audit_log "
                                  "WHERE action = 'import' ORDER BY id;");
    }

    void plant_item(std::int64_t id, const std::string& code, const std::string& extra = "") {
        sql_write(db(), "INSERT INTO item (id, code, name, spec, unit, unit_id, tax_rate_bp, created_at, updated_at) "
                        "VALUES (" + std::to_string(id) + ", '" + code + "', '名" + code +
                            "', '330ml', '件', 1, 1300, '2024-01-01 08:00:00', '2024-01-01 08:00:00');" + extra);
    }
    // 食品/饮料, a second unit named 箱 (code BOX2), a disabled unit 旧单位, item A001 with
    // barcodes B1 and B2, and the deleted item D001 holding DB1.
    void plant_catalogue() {
        ItemCategoryService categories(db());
        drinks = categories.create(categories.create(0, "食品", 0, true).id, "饮料", 0, true).id;
        sql_write(db(), R"(INSERT INTO unit (id, code, name, status, is_deleted, created_at, updated_at) VALUES
                           (8, 'BOX2', '箱', 1, 0, '2024-01-01', '2024-01-01'),
                           (9, 'OLD', '旧单位', 0, 0, '2024-01-01', '2024-01-01');)");
        plant_item(1, "A001");
        plant_item(2, "D001", "UPDATE item SET is_deleted = 1 WHERE id = 2;");
        db().write([](sqlite3* conn) {
            write_item_barcodes(conn, 1, {"B1", "B2"});
            write_item_barcodes(conn, 2, {"DB1"});
        });
    }

    MigratedDb mdb;
    TempDir dir;
    std::int64_t drinks = 0;
};

const Rows kItemHeader = {"商品编码", "商品名称", "规格", "计量单位", "分类路径", "条码", "税率%", "启用"};

std::vector<std::string> problems(const ImportReport& report) {
    std::vector<std::string> lines;
    for (const ImportError& e : report.errors) lines.push_back(std::to_string(e.row) + " " + e.column + " " + e.message);
    return lines;
}

}  // namespace

TEST_F(MasterImport, EveryProblemOfEveryItemRowIsReportedAndNothingIsWritten) {
    plant_catalogue();
    const Rows before = items();
    const ImportReport report = run(MasterKind::item, {
        kItemHeader,
        {"", "", "规格X", "", "", "", "", ""},
        {"N1", "新品", "", "箱", "饮料", "A1|A2|A1", "13%", "Y"},
        {"D001", "x", "", "件", "", "", "", ""},
        {"N1", "y", "", "JIAN", "", "B1", "100.01", ""},
        {"N2", "z", "", "不存在", "食品/饮料", "DB1|N2B", "100", "是"},
        {"N3", "w", "", "OLD", "", " N2B |", "", ""},
        {"A001", "", "", "", "", "B2|B1", "", ""},
        {"a001", "小写", "", "BOX2", "", "|", "0", "停用"},
    });
    EXPECT_EQ(problems(report), (std::vector<std::string>{
                                    "2 商品编码 不能为空",
                                    "2 商品名称 新增商品时不能为空",
                                    "2 计量单位 新增商品时不能为空",
                                    "3 计量单位 单位名称不唯一，请改为填写单位编码",
                                    "3 启用 应为 是/否、1/0、TRUE/FALSE 或 启用/停用",
                                    "3 分类路径 分类路径「饮料」不存在，请先在商品分类中建好",
                                    "3 条码 同一行条码重复：A1",
                                    "3 税率% 应为 0–100 的百分数，最多两位小数",
                                    "4 商品编码 编码已被已删除的档案占用，请改用其它编码",
                                    "5 商品编码 与第 3 行重复",
                                    "5 条码 条码已被商品 A001 占用：B1",
                                    "5 税率% 应为 0–100 的百分数，最多两位小数",
                                    "6 计量单位 单位「不存在」不存在",
                                    "6 条码 条码已被商品 D001 占用：DB1",
                                    "7 条码 与第 6 行重复：N2B",
                                }));
    EXPECT_EQ(report.inserted, 0);
    EXPECT_EQ(report.updated, 0);
    EXPECT_EQ(report.backup, "");
    EXPECT_EQ(items(), before);
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_TRUE(audit_rows().empty());
}

TEST_F(MasterImport, ItemsAreUpdatedByCodeAndInsertedWithOnlyTheGivenCellsChanged) {
    plant_catalogue();
    const ImportReport report =
        run(MasterKind::item, {{"商品编码", "商品名称", "计量单位", "分类路径", "条码", "启用", "税率%"},
                               {"A001", "", "", "食品/饮料", "B2| B9", "", ""},
                               {"N1", "新品", "PING", "", "N1B|N1C", "停用", "13"},
                               {"N2", "箱装", "旧单位", "", "", "TRUE", "0.5"},
                               {"a001", "小写", "BOX2", "", "", "", ""}},
            "商品.xlsx");
    ASSERT_TRUE(report.errors.empty()) << problems(report).front();
    EXPECT_EQ(report.inserted, 3);
    EXPECT_EQ(report.updated, 1);
    EXPECT_TRUE(report.backup.starts_with("app-") && report.backup.ends_with("-pre-import-item.db")) << report.backup;
    EXPECT_TRUE(std::filesystem::is_regular_file(backups() / report.backup));

    const std::string drinks_id = std::to_string(drinks);
    EXPECT_EQ(items(), (Rows{"A001|名A001|330ml|件|1|" + drinks_id + "|1300|1|B2",
                             "D001|名D001|330ml|件|1|0|1300|1|DB1",
                             "N1|新品||瓶|2|0|1300|0|N1B",
                             "N2|箱装||旧单位|9|0|50|1|",
                             "a001|小写||箱|8|0|0|1|"}));
    EXPECT_EQ(barcodes(), (Rows{"A001|B2|1", "A001|B9|0", "D001|DB1|1", "N1|N1B|1", "N1|N1C|0"}));
    EXPECT_EQ(audit_rows(), (Rows{"import|item|0|商品.xlsx|批量导入新增 3 条，更新 1 条"}));
}

TEST_F(MasterImport, AHeaderWithoutRowsTakesABackupAndAuditsNothingWritten) {
    const ImportReport report = run(MasterKind::supplier, {{"编码", "名称"}}, "a/b\\c.xlsx");
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.inserted + report.updated, 0);
    EXPECT_EQ(backup_count(), 1u);
    EXPECT_TRUE(report.backup.ends_with("-pre-import-supplier.db"));
    EXPECT_EQ(audit_rows(), (Rows{"import|supplier|0|a_b_c.xlsx|批量导入新增 0 条，更新 0 条"}));
}

TEST_F(MasterImport, AFailureWhileWritingRollsEveryRowBackAndKeepsTheBackup) {
    plant_catalogue();
    sql_write(db(), "CREATE TRIGGER refuse_bad BEFORE INSERT ON item WHEN NEW.code = 'BAD' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const Rows before = items();
    const std::string error = app_error_of([&] {
        run(MasterKind::item, {{"商品编码", "商品名称", "计量单位"}, {"A001", "改名", ""}, {"N1", "新", "件"},
                               {"BAD", "坏", "件"}});
    });
    EXPECT_TRUE(error.starts_with("DB_")) << error;
    EXPECT_EQ(items(), before);
    EXPECT_TRUE(audit_rows().empty());
    EXPECT_EQ(backup_count(), 1u);
}

TEST_F(MasterImport, CustomerLimitsAreKeptWhenNotGivenAndReadAsYuanWhenGiven) {
    CustomerService customers(db());
    gen::CustomerRow kept;
    kept.code = "C1";
    kept.name = "甲";
    kept.phone = "123";
    kept.credit_limit_cents = 100000;
    const std::int64_t c1 = customers.create(kept).id;
    gen::CustomerRow mirrored;
    mirrored.code = "C5";
    mirrored.name = "戊";
    const std::int64_t c5 = customers.create(mirrored).id;
    // A limit that only the partner row holds is the one kept; the customer's own column is
    // a copy that a written limit or the next start brings in step.
    sql_write(db(), "UPDATE partner SET credit_limit_cents = 7000 WHERE id = " + std::to_string(c5) + ";");

    const Rows header = {"编码", "名称", "联系人", "电话", "税号", "信用额度（元）", "地址", "启用"};
    const ImportReport refused = run(MasterKind::customer, {header,
                                                            {"C3", "丙", "", "", "", "-5", "", "Y"},
                                                            {"C4", "", "", "", "", "1e3", "", ""},
                                                            {"C6", "己", "", "", "", "1.234", "", "yes"}});
    EXPECT_EQ(problems(refused), (std::vector<std::string>{
                                     "2 信用额度（元） 应为不小于 0 的金额，最多两位小数",
                                     "2 启用 应为 是/否、1/0、TRUE/FALSE 或 启用/停用",
                                     "3 名称 新增客户时不能为空",
                                     "3 信用额度（元） 应为不小于 0 的金额，最多两位小数",
                                     "4 信用额度（元） 应为不小于 0 的金额，最多两位小数",
                                     "4 启用 应为 是/否、1/0、TRUE/FALSE 或 启用/停用",
                                 }));

    // C5's row changes nothing and is not counted.
    const ImportReport report = run(MasterKind::customer, {{"编码", "名称"}, {"C1", "甲改"}, {"C5", ""}});
    ASSERT_TRUE(report.errors.empty());
    EXPECT_EQ(report.updated, 1);
    const ImportReport added =
        run(MasterKind::customer, {header, {"C2", "乙", "", "", "", "0.5", "", "TRUE"}, {"C7", "庚", "", "", "", "", "", "0"}});
    ASSERT_TRUE(added.errors.empty());
    EXPECT_EQ(added.inserted, 2);

    EXPECT_EQ(sql_rows(db(), "SELECT c.code, c.name, c.phone, c.credit_limit_cents, p.credit_limit_cents, c.status "
                             "FROM customer c JOIN partner p ON p.id = c.id ORDER BY c.code;"),
              (Rows{"C1|甲改|123|100000|100000|1", "C2|乙||50|50|1", "C5|戊||0|7000|1", "C7|庚||0|0|0"}));
    EXPECT_EQ(c1, mdb.query_int("SELECT id FROM customer WHERE code = 'C1';"));
}

// The limit the sales credit check reads is the final partner's; a customer merged into
// another one keeps that limit, its own partner's older one is not written over it, and
// the customer's own limit, which is its limit again once the merge is undone, stays.
TEST_F(MasterImport, AMergedCustomerWithoutALimitKeepsTheLimitOfThePartnerItWasMergedInto) {
    CustomerService customers(db());
    gen::CustomerRow merged;
    merged.code = "C1";
    merged.name = "甲";
    merged.credit_limit_cents = 100000;
    const std::int64_t c1 = customers.create(merged).id;
    gen::CustomerRow kept = merged;
    kept.code = "C2";
    kept.name = "乙";
    kept.credit_limit_cents = 500000;
    const std::int64_t c2 = customers.create(kept).id;
    partner_merge(db(), c2, {c1}, "admin");

    const ImportReport report = run(MasterKind::customer, {{"编码", "名称"}, {"C1", "甲改"}});
    ASSERT_TRUE(report.errors.empty()) << problems(report).front();
    EXPECT_EQ(sql_rows(db(), "SELECT code, name, credit_limit_cents FROM customer ORDER BY code;"),
              (Rows{"C1|甲改|100000", "C2|乙|500000"}));
    EXPECT_EQ(sql_rows(db(), "SELECT id = " + std::to_string(c2) + ", credit_limit_cents FROM partner "
                             "WHERE merged_into = 0 AND is_customer = 1;"),
              (Rows{"1|500000"}));
}

TEST_F(MasterImport, SuppliersKeepWhatTheFileLeavesEmptyAndNeverTouchCustomers) {
    sql_write(db(), R"(INSERT INTO supplier (id, code, name, contact, status, is_deleted, created_at, updated_at) VALUES
                       (1, 'S1', '供一', '王', 1, 0, '2024-01-01', '2024-01-01'),
                       (2, 'S2', '供二', '', 1, 0, '2024-01-01', '2024-01-01');
                       INSERT INTO customer (id, code, name, status, is_deleted, created_at, updated_at) VALUES
                       (3, 'S3', '客户同码', 1, 0, '2024-01-01', '2024-01-01');)");
    EXPECT_EQ(refusal(MasterKind::supplier, workbook({{"编码", "名称", "信用额度（元）"}, {"S1", "x", "1"}})),
              "IMPORT_INVALID 表头「信用额度（元）」不是可导入的列；可用列：编码、名称、联系人、电话、税号、地址、启用");
    EXPECT_EQ(problems(run(MasterKind::supplier, {{"编码", "名称"}, {"S9", ""}, {"S9", "重"}})),
              (std::vector<std::string>{"2 名称 新增供应商时不能为空", "3 编码 与第 2 行重复"}));

    const ImportReport report =
        run(MasterKind::supplier, {{"名称", "启用", "编码"}, {"", "停用", "S1"}, {"", "否", "S2"}, {"供三", "", "S3"}});
    ASSERT_TRUE(report.errors.empty());
    EXPECT_EQ(report.updated, 2);
    EXPECT_EQ(report.inserted, 1);
    EXPECT_EQ(sql_rows(db(), "SELECT code, name, contact, status FROM supplier ORDER BY code;"),
              (Rows{"S1|供一|王|0", "S2|供二||0", "S3|供三||1"}));
    EXPECT_EQ(sql_rows(db(), "SELECT code, name FROM customer;"), (Rows{"S3|客户同码"}));
}

// Another user's save that lands after the import has checked its rows and before it
// writes them: it runs right before the import's write begins, on the import's own
// thread, through the services the routes use.
class SavedWhileImporting {
public:
    explicit SavedWhileImporting(std::function<void()> save) {
        set_import_write_hook([this, save = std::move(save)] {
            try {
                save();
                saved_ = true;
            } catch (const std::exception& e) {
                error_ = e.what();
            }
        });
    }
    ~SavedWhileImporting() { set_import_write_hook({}); }
    SavedWhileImporting(const SavedWhileImporting&) = delete;
    SavedWhileImporting& operator=(const SavedWhileImporting&) = delete;

    // "" once the save has run and succeeded.
    std::string failure() const { return saved_ ? "" : error_.empty() ? "the save never ran" : error_; }

private:
    bool saved_ = false;
    std::string error_;
};

// The records the next two tests edit behind an import's back, as another user saves them.
gen::SupplierRow supplier_row(const std::string& code, const std::string& name) {
    gen::SupplierRow row;
    row.code = code;
    row.name = name;
    row.contact = "王";
    row.phone = "111";
    return row;
}

gen::CustomerRow customer_row(const std::string& code, const std::string& name) {
    gen::CustomerRow row;
    row.code = code;
    row.name = name;
    row.contact = "王";
    row.phone = "111";
    row.credit_limit_cents = 500000;
    return row;
}

gen::ItemRow item_row() {
    gen::ItemRow row;
    row.code = "A001";
    row.name = "名A001";
    row.spec = "330ml";
    row.tax_rate_bp = 1300;
    return row;
}

const char* const kItemColumns = "SELECT code, name, spec, unit, tax_rate_bp, status FROM item ORDER BY code;";
const char* const kSupplierColumns = "SELECT code, name, contact, phone, status FROM supplier ORDER BY code;";
const char* const kCustomerColumns =
    "SELECT c.code, c.name, c.contact, c.phone, c.credit_limit_cents, p.credit_limit_cents, c.status "
    "FROM customer c JOIN partner p ON p.id = c.id ORDER BY c.code;";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Items, suppliers and customers alike: a field the file leaves out or empty is never
// written back from what the import read before its checks, so the other user's save
// stands there; the fields the file gives are the file's.
TEST_F(MasterImport, ASaveLandingBetweenTheChecksAndTheWriteKeepsEveryFieldTheFileDoesNotGive) {
    plant_item(1, "A001");
    const std::int64_t s1 = gen::SupplierService(db()).create(supplier_row("S1", "供一")).id;
    const std::int64_t c1 = CustomerService(db()).create(customer_row("C1", "甲")).id;
    struct Case {
        MasterKind kind;
        SheetCells sheet;
        std::function<void()> save;
        const char* query;
        Rows after;
    };
    const std::vector<Case> cases = {
        {MasterKind::item,
         {{"商品编码", "商品名称", "计量单位"}, {"A001", "新名", ""}},
         [&] {
             gen::ItemRow saved = item_row();
             saved.spec = "1L";
             saved.tax_rate_bp = 600;
             saved.status = false;
             gen::ItemService(db()).update(1, saved);
         },
         kItemColumns,
         {"A001|新名|1L|件|600|0"}},
        {MasterKind::supplier,
         {{"编码", "名称", "联系人"}, {"S1", "供一改", "李"}},
         [&] {
             gen::SupplierRow saved = supplier_row("S1", "供一");
             saved.contact = "赵";
             saved.phone = "222";
             saved.status = false;
             gen::SupplierService(db()).update(s1, saved);
         },
         kSupplierColumns,
         {"S1|供一改|李|222|0"}},
        {MasterKind::customer,
         {{"编码", "名称", "电话", "地址"}, {"C1", "甲改", "", ""}},
         [&] {
             gen::CustomerRow saved = customer_row("C1", "甲");
             saved.phone = "222";
             saved.credit_limit_cents = 0;
             CustomerService(db()).update(c1, saved);
         },
         kCustomerColumns,
         {"C1|甲改|王|222|0|0|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(master_kind_key(c.kind)));
        const SavedWhileImporting other_user(c.save);
        const ImportReport report = run(c.kind, c.sheet);
        EXPECT_EQ(other_user.failure(), "");
        ASSERT_TRUE(report.errors.empty()) << problems(report).front();
        EXPECT_EQ(report.updated, 1);
        EXPECT_EQ(sql_rows(db(), c.query), c.after);
    }
}

// A customer's limit cell is compared with the limit in effect that the checks read (what
// the export showed): only a different value is written, to the group's partner; an empty
// cell or that value leaves whatever limit the group holds when the import writes, after
// another user's save or an undo that landed in between.
TEST_F(MasterImport, ALimitCellChangesTheLimitOnlyWhenItDiffersFromTheOneTheChecksRead) {
    CustomerService customers(db());
    const auto add = [&](const std::string& code, std::int64_t cents) {
        gen::CustomerRow row = customer_row(code, "客户" + code);
        row.credit_limit_cents = cents;
        return customers.create(row).id;
    };
    const auto limits = [&] {
        std::map<std::string, std::int64_t> out;
        for (const gen::CustomerRow& c : customers.list()) out[c.code] = c.credit_limit_cents;
        return out;
    };
    struct Case {
        const char* name;
        SheetCells sheet;  // "A" and "B" stand for the case's codes
        std::function<void(std::int64_t a, std::int64_t b, std::int64_t log)> save;
        std::int64_t a, b;  // the limits shown afterwards
    };
    const std::vector<Case> cases = {
        {"the survivor's cell empty and the member's as exported, the survivor's form saved meanwhile",
         {{"编码", "名称", "信用额度（元）"}, {"A", "", ""}, {"B", "", "100.00"}},
         [&](std::int64_t a, std::int64_t, std::int64_t) {
             gen::CustomerRow saved = customer_row("", "");
             for (const gen::CustomerRow& c : customers.list()) {
                 if (c.id == a) saved = c;
             }
             saved.credit_limit_cents = 20000;
             customers.update(a, saved);
         },
         20000, 20000},
        {"the member's cell as exported, the merge undone meanwhile",
         {{"编码", "名称", "信用额度（元）"}, {"B", "", "100.00"}},
         [&](std::int64_t, std::int64_t, std::int64_t log) { partner_merge_undo(db(), log, "other"); },
         10000, 5000},
        {"another limit in the member's cell, the survivor's form saved meanwhile",
         {{"编码", "名称", "信用额度（元）"}, {"B", "", "80.00"}},
         [&](std::int64_t a, std::int64_t, std::int64_t) {
             db().write([&](sqlite3* conn) { set_customer_credit_limit(conn, a, 20000); });
         },
         8000, 8000},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string prefix = "L";
        prefix += std::to_string(i);
        const std::int64_t a = add(prefix + "A", 10000);
        const std::int64_t b = add(prefix + "B", 5000);
        const std::int64_t log = partner_merge(db(), a, {b}, "admin").log_id;
        SheetCells sheet = c.sheet;
        for (std::size_t r = 1; r < sheet.size(); ++r) sheet[r][0] = prefix + sheet[r][0];
        const SavedWhileImporting other_user([&] { c.save(a, b, log); });
        const ImportReport report = run(MasterKind::customer, sheet);
        EXPECT_EQ(other_user.failure(), "");
        ASSERT_TRUE(report.errors.empty()) << problems(report).front();
        const auto shown = limits();
        EXPECT_EQ(shown.at(prefix + "A"), c.a);
        EXPECT_EQ(shown.at(prefix + "B"), c.b);
    }
}

// Two rows of one merged group that give two different limits (a file exported before the
// merge) are refused rather than letting the later row win.
TEST_F(MasterImport, RowsOfOneMergedGroupGivingDifferentLimitsAreRefused) {
    CustomerService customers(db());
    gen::CustomerRow a = customer_row("A", "甲");
    a.credit_limit_cents = 10000;
    gen::CustomerRow b = customer_row("B", "乙");
    b.credit_limit_cents = 5000;
    const std::int64_t a_id = customers.create(a).id;
    const std::int64_t b_id = customers.create(b).id;
    gen::CustomerRow c = customer_row("C", "丙");
    customers.create(c);
    partner_merge(db(), a_id, {b_id}, "admin");
    const Rows before = sql_rows(db(), kCustomerColumns);

    const SheetCells sheet = {{"编码", "名称", "信用额度（元）"}, {"A", "", "100.00"}, {"C", "", "50.00"}, {"B", "", "50.00"}};
    EXPECT_EQ(problems(run(MasterKind::customer, sheet)),
              (std::vector<std::string>{"4 信用额度（元） 与第 2 行同属合并后的同一单位，信用额度应一致"}));
    EXPECT_EQ(sql_rows(db(), kCustomerColumns), before);

    const ImportReport agreeing =
        run(MasterKind::customer, {{"编码", "名称", "信用额度（元）"}, {"A", "", ""}, {"B", "", "50.00"}, {"C", "", "50.00"}});
    ASSERT_TRUE(agreeing.errors.empty()) << problems(agreeing).front();
    EXPECT_EQ(sql_rows(db(), "SELECT id = " + std::to_string(a_id) + ", credit_limit_cents FROM partner "
                             "WHERE id IN (" + std::to_string(a_id) + ", " + std::to_string(b_id) + ") ORDER BY 1;"),
              (Rows{"0|5000", "1|5000"}));
}

// A record deleted or given another code, or a new row's code taken, after the checks:
// the write fails and nothing of the file is written; the other user's save stands.
TEST_F(MasterImport, ARecordDeletedOrRecodedOrACodeTakenAfterTheChecksRefusesTheWholeFile) {
    plant_item(1, "A001");
    gen::SupplierService suppliers(db());
    suppliers.create(supplier_row("S1", "供一"));
    const std::int64_t c1 = CustomerService(db()).create(customer_row("C1", "甲")).id;
    struct Case {
        MasterKind kind;
        SheetCells sheet;
        std::function<void()> save;
        std::string error;  // its beginning
        const char* query;
        Rows after;
    };
    const std::vector<Case> cases = {
        {MasterKind::item,
         {{"商品编码", "商品名称", "计量单位"}, {"N1", "新品", "件"}, {"A001", "新名", ""}},
         [&] { gen::ItemService(db()).remove(1); },
         "NOT_FOUND 记录不存在或已删除",
         kItemColumns,
         {"A001|名A001|330ml|件|1300|1"}},
        {MasterKind::customer,
         {{"编码", "名称"}, {"C1", "甲改"}, {"C2", "乙"}},
         [&] { CustomerService(db()).update(c1, customer_row("C9", "甲")); },
         "NOT_FOUND 记录不存在或已删除",
         kCustomerColumns,
         {"C9|甲|王|111|500000|500000|1"}},
        {MasterKind::supplier,
         {{"编码", "名称"}, {"S1", "供一改"}, {"S2", "供二"}},
         [&] { suppliers.create(supplier_row("S2", "别人的")); },
         "DUPLICATE_CODE 第 3 行：编码已存在: S2",
         kSupplierColumns,
         {"S1|供一|王|111|1", "S2|别人的|王|111|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(master_kind_key(c.kind)));
        const SavedWhileImporting other_user(c.save);
        const std::string error = app_error_of([&] { run(c.kind, c.sheet); });
        EXPECT_EQ(other_user.failure(), "");
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        EXPECT_EQ(sql_rows(db(), c.query), c.after);
    }
    EXPECT_TRUE(audit_rows().empty());
    EXPECT_EQ(backup_count(), 3u);
}

// A code or barcode that another user takes after the checks is refused at the write in
// the words the checks use for it, naming the row, for new rows and matched ones alike;
// nothing of the file is written and the other user's record stands.
TEST_F(MasterImport, ACodeOrBarcodeTakenAfterTheChecksIsRefusedInTheWordsOfTheChecks) {
    plant_item(1, "A001");
    const auto create_item = [&](const std::string& code, const std::string& barcode) {
        gen::ItemRow other = item_row();
        other.code = code;
        other.barcode = barcode;
        return gen::ItemService(db()).create(other).id;
    };
    struct Case {
        MasterKind kind;
        SheetCells sheet;
        std::function<void()> save;
        std::string error;
        const char* query;
        Rows after;
    };
    const std::vector<Case> cases = {
        {MasterKind::item,
         {{"商品编码", "商品名称", "计量单位", "条码"}, {"A001", "改名", "", ""}, {"N1", "新品", "件", "NB1"}},
         [&] { create_item("X1", "NB1"); },
         "DUPLICATE_BARCODE 第 3 行：条码已被商品 X1 占用：NB1",
         "SELECT code, name, barcode FROM item ORDER BY code;",
         {"A001|名A001|", "X1|名A001|NB1"}},
        {MasterKind::item,
         {{"商品编码", "商品名称", "计量单位", "条码"}, {"A001", "改名", "", "OK1|NB2"}},
         [&] { create_item("X2", "NB2"); },
         "DUPLICATE_BARCODE 第 2 行：条码已被商品 X2 占用：NB2",
         "SELECT code, name, barcode FROM item WHERE code <> 'X1' ORDER BY code;",
         {"A001|名A001|", "X2|名A001|NB2"}},
        {MasterKind::item,
         {{"商品编码", "商品名称", "计量单位"}, {"N2", "新品", "件"}},
         [&] { gen::ItemService(db()).remove(create_item("N2", "")); },
         "DUPLICATE_CODE 第 2 行：编码已被已删除的档案占用，请改用其它编码",
         "SELECT code, is_deleted FROM item WHERE code = 'N2';",
         {"N2|1"}},
        {MasterKind::item,
         {{"商品编码", "商品名称", "计量单位"}, {"N3", "新品", "件"}},
         [&] { create_item("N3", ""); },
         "DUPLICATE_CODE 第 2 行：商品编码已存在: N3",
         "SELECT code, name FROM item WHERE code = 'N3';",
         {"N3|名A001"}},
        {MasterKind::customer,
         {{"编码", "名称"}, {"C1", "甲"}, {"C2", "乙"}},
         [&] { CustomerService(db()).create(customer_row("C2", "别人的")); },
         "DUPLICATE_CODE 第 3 行：编码已存在: C2",
         "SELECT code, name FROM customer ORDER BY code;",
         {"C2|别人的"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const SavedWhileImporting other_user(c.save);
        const std::string error = app_error_of([&] { run(c.kind, c.sheet); });
        EXPECT_EQ(other_user.failure(), "");
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sql_rows(db(), c.query), c.after);
    }
    EXPECT_TRUE(audit_rows().empty());
}

// The JSON routes' limits hold for imported texts too: each text longer than its field's
// limit is a problem under its column, the limits themselves pass.
TEST_F(MasterImport, TextsLongerThanTheirFieldsAreRowErrorsNamingTheColumnAndTheLimit) {
    plant_catalogue();
    const Rows header = {"编码", "名称", "联系人", "电话", "税号", "地址"};
    const ImportReport refused = run(MasterKind::supplier, {
        header,
        {repeated("码", 65), repeated("名", 201), "", "", "", repeated("址", 501)},
        {"S2", repeated("x", 1'000'000), repeated("联", 501), repeated("1", 501), repeated("税", 501), ""},
        {"S3", "名", "", "", "", ""},
    });
    EXPECT_EQ(problems(refused), (std::vector<std::string>{
                                     "2 编码 不能超过 64 个字符",
                                     "2 名称 不能超过 200 个字符",
                                     "2 地址 不能超过 500 个字符",
                                     "3 名称 不能超过 200 个字符",
                                     "3 联系人 不能超过 500 个字符",
                                     "3 电话 不能超过 500 个字符",
                                     "3 税号 不能超过 500 个字符",
                                 }));
    EXPECT_EQ(refused.inserted, 0);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);

    const ImportReport items = run(MasterKind::item, {
        kItemHeader,
        {repeated("a", 65), "名", repeated("规", 501), "件", "", "", "", ""},
        {"N1", repeated("名", 201), "", repeated("单", 501), repeated("类", 501), "", "", ""},
        {"N2", "名", "", "件", "", "OK|" + repeated("9", 65), "", ""},
    });
    EXPECT_EQ(problems(items), (std::vector<std::string>{
                                   "2 商品编码 不能超过 64 个字符",
                                   "2 规格 不能超过 500 个字符",
                                   "3 商品名称 不能超过 200 个字符",
                                   "3 计量单位 不能超过 500 个字符",
                                   "3 分类路径 不能超过 500 个字符",
                                   "4 条码 每个条码不能超过 64 个字符",
                               }));

    const ImportReport accepted = run(MasterKind::supplier, {
        header, {repeated("码", 64), repeated("名", 200), repeated("联", 500), "", "", repeated("址", 500)}});
    ASSERT_TRUE(accepted.errors.empty()) << problems(accepted).front();
    EXPECT_EQ(sql_rows(db(), "SELECT length(code), length(name), length(contact), length(address) FROM supplier;"),
              (Rows{"64|200|500|500"}));
}

// Cells as a spreadsheet user makes them: an error value is a problem naming the cell; a
// number in a text column reads as the spreadsheet shows it, zero-padded or General.
TEST_F(MasterImport, ErrorCellsAreRowErrorsAndNumbersInTextColumnsReadAsShown) {
    const nlohmann::json header = {"编码", "名称", "电话", "信用额度（元）"};
    const ImportReport refused = import_master(
        db(), MasterKind::customer,
        python_xlsx_styled_workbook({header, {"C1", "#DIV/0!", "1", "2"}, {"C2", "乙", "1", "#N/A"}}), "t.xlsx",
        backups());
    EXPECT_EQ(problems(refused), (std::vector<std::string>{"2 名称 单元格 B2 是公式错误 #DIV/0!",
                                                           "3 信用额度（元） 单元格 D3 是公式错误 #N/A"}));
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM customer;"), 0);

    const ImportReport report = import_master(
        db(), MasterKind::customer,
        python_xlsx_styled_workbook({header,
                                     {{{"v", 34}, {"fmt", "0000"}}, 12345678901LL, 13800138000LL, 1.5},
                                     {{{"v", 7}, {"fmt", "000000"}}, 0.1 + 0.2, {{"v", 88}, {"fmt", "General"}}, 3}}),
        "t.xlsx", backups());
    ASSERT_TRUE(report.errors.empty()) << problems(report).front();
    EXPECT_EQ(sql_rows(db(), "SELECT code, name, phone, credit_limit_cents FROM customer ORDER BY code;"),
              (Rows{"000007|0.3|88|300", "0034|12345678901|13800138000|150"}));
}

TEST_F(MasterImport, TheFileAsAWholeIsRefusedBeforeAnyRowIsRead) {
    SheetCells too_many{{"编码", "名称"}};
    for (int i = 0; i < 5001; ++i) too_many.push_back({std::string("S").append(std::to_string(i)), "名"});
    struct Case {
        std::string content;
        std::string error;
    };
    for (const Case& c : {Case{"", "IMPORT_INVALID 请选择要导入的 .xlsx 文件"},
                          Case{std::string(5'242'881, 'x'), "IMPORT_TOO_LARGE 文件超过 5MB 上限，请分批导入"},
                          Case{"这不是一个 ZIP 文件，只是一段足够长的文字。", "IMPORT_INVALID 文件不是有效的 xlsx（找不到 ZIP 目录）"},
                          Case{workbook(too_many), "IMPORT_TOO_LARGE 单次最多导入 5000 行，请分批导入"},
                          Case{workbook({{"编码", "", "名称", "", "备注"}, {"S1", "", "x"}}),
                               "IMPORT_INVALID 表头第 B 列没有列名"},
                          Case{workbook({{"名称", "编码", "名称"}}), "IMPORT_INVALID 表头「名称」重复出现"},
                          Case{workbook({{"名称", "电话"}}), "IMPORT_INVALID 缺少必填列「编码」"}}) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(refusal(MasterKind::supplier, c.content), c.error);
    }
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);
}

TEST_F(MasterImport, FiveThousandRowsOfAFileOfExactlyFiveMebibytesImport) {
    SheetCells rows{{"编码", "名称", "地址"}};
    for (int i = 0; i < 5000; ++i) rows.push_back({std::string("S").append(std::to_string(i)), "名", ""});
    const std::size_t unpadded = workbook(rows).size();
    ASSERT_LT(unpadded, kImportMaxBytes);
    // The padding fills addresses of 500 three-byte characters, within the address limit.
    std::size_t padding = kImportMaxBytes - unpadded;
    for (std::size_t i = 1; i < rows.size() && padding >= 3; ++i) {
        for (int n = 0; n < 500 && padding >= 3; ++n, padding -= 3) rows[i][2] += "地";
    }
    rows[1][1] += std::string(padding, 'x');
    const std::string file = workbook(rows);
    ASSERT_EQ(file.size(), kImportMaxBytes);
    const ImportReport report = import_master(db(), MasterKind::supplier, file, "big.xlsx", backups());
    ASSERT_TRUE(report.errors.empty());
    EXPECT_EQ(report.inserted, 5000);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 5000);
}

TEST_F(MasterImport, ABackupThatCannotBeMadeStopsTheImportBeforeAnythingIsWritten) {
    std::ofstream(dir.path() / "not-a-dir") << "x";
    const std::string error = app_error_of([&] {
        import_master(db(), MasterKind::supplier, workbook({{"编码", "名称"}, {"S1", "一"}}), "t.xlsx",
                      dir.path() / "not-a-dir");
    });
    EXPECT_TRUE(error.starts_with("BACKUP_DIR_UNWRITABLE 导入前自动备份失败，已中止：备份目录不可写：")) << error;
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);
    EXPECT_TRUE(audit_rows().empty());
}

// A stop of the program during the safety backup is no failure of the backup: the import
// answers with the interruption itself, writes nothing and leaves no copy.
TEST_F(MasterImport, ABackupThatTheStopInterruptsEndsTheImportWithTheInterruption) {
    struct Resumed {
        ~Resumed() {
            set_backup_copy_hook({});
            resume_backups();
        }
    } resumed;
    set_backup_copy_hook([] { interrupt_backups(); });
    const std::string error = app_error_of([&] {
        import_master(db(), MasterKind::supplier, workbook({{"编码", "名称"}, {"S1", "一"}}), "t.xlsx", backups());
    });
    EXPECT_EQ(error, "BACKUP_INTERRUPTED 备份已中断：程序正在停止");
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);
    EXPECT_TRUE(audit_rows().empty());
    EXPECT_EQ(backup_count(), 0u);
}

// What a row relies on and another user changes between the checks and the write: the
// unit or category its cell named, the merged group whose limit it writes. The write
// looks again in its own transaction and refuses the whole file naming the row and why.
TEST_F(MasterImport, AUnitCategoryOrGroupChangedBetweenTheChecksAndTheWriteRefusesTheFileNamingTheRow) {
    plant_catalogue();
    ItemCategoryService categories(db());
    const std::int64_t tea = categories.create(0, "茶", 0, true).id;
    sql_write(db(), R"(INSERT INTO unit (id, code, name, status, is_deleted, created_at, updated_at) VALUES
                       (20, 'W', '瓦', 1, 0, '2024-01-01', '2024-01-01'),
                       (21, 'P', '盘', 1, 0, '2024-01-01', '2024-01-01');)");
    CustomerService customers(db());
    const auto add_customer = [&](const std::string& code, std::int64_t cents) {
        gen::CustomerRow row = customer_row(code, "客户" + code);
        row.credit_limit_cents = cents;
        return customers.create(row).id;
    };
    const std::int64_t p = add_customer("P", 10000);
    const std::int64_t q = add_customer("Q", 5000);
    const std::int64_t r = add_customer("R", 7000);
    const std::int64_t s = add_customer("S", 3000);
    const std::int64_t freed = partner_merge(db(), r, {s}, "admin").log_id;
    const std::int64_t unit_p = 21;

    struct Case {
        const char* name;
        MasterKind kind;
        SheetCells sheet;
        std::function<void()> change;
        std::string error;
    };
    const SheetCells item_header = {{"商品编码", "商品名称", "计量单位", "分类路径"}};
    const auto items_with = [&](std::vector<std::string> row) {
        SheetCells sheet = item_header;
        sheet.push_back(std::move(row));
        return sheet;
    };
    const std::vector<Case> cases = {
        {"a new item's unit deleted", MasterKind::item, items_with({"N1", "新品", "瓦", ""}),
         [&] { gen::UnitService(db()).remove(20); }, "IMPORT_CHANGED 第 2 行：单位「瓦」不存在"},
        {"a matched item's unit given a namesake", MasterKind::item, items_with({"A001", "", "盘", ""}),
         [&] {
             sql_write(db(), "INSERT INTO unit (id, code, name, status, is_deleted, created_at, updated_at) VALUES "
                             "(22, 'P2', '盘', 1, 0, '2024-01-01', '2024-01-01');");
         },
         "IMPORT_CHANGED 第 2 行：单位名称不唯一，请改为填写单位编码"},
        {"a unit named by its code given to another unit", MasterKind::item, items_with({"N2", "新品", "P", ""}),
         [&] {
             sql_write(db(), "UPDATE unit SET code = 'P9' WHERE id = " + std::to_string(unit_p) + ";"
                             "INSERT INTO unit (id, code, name, status, is_deleted, created_at, updated_at) VALUES "
                             "(23, 'P', '新盘', 1, 0, '2024-01-01', '2024-01-01');");
         },
         "IMPORT_CHANGED 第 2 行：计量单位「P」在导入检查之后已被修改，请重新导入"},
        {"a category renamed", MasterKind::item, items_with({"A001", "", "", "茶"}),
         [&] { categories.update(tea, 0, "红茶", 0, true); },
         "IMPORT_CHANGED 第 2 行：分类路径「茶」不存在，请先在商品分类中建好"},
        {"two limits of customers merged into one group", MasterKind::customer,
         {{"编码", "名称", "信用额度（元）"}, {"P", "", "111.00"}, {"Q", "", "222.00"}},
         [&] { partner_merge(db(), p, {q}, "other"); },
         "IMPORT_CHANGED 第 3 行：客户「Q」在导入检查之后被合并或撤销了合并，信用额度未写入，请重新导出后再导入"},
        {"a member's new limit, the merge undone", MasterKind::customer,
         {{"编码", "名称", "信用额度（元）"}, {"S", "", "90.00"}},
         [&] { partner_merge_undo(db(), freed, "other"); },
         "IMPORT_CHANGED 第 2 行：客户「S」在导入检查之后被合并或撤销了合并，信用额度未写入，请重新导出后再导入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rows items_before = items();
        const Rows limits_before = sql_rows(db(), "SELECT id, credit_limit_cents FROM partner ORDER BY id;");
        const Rows audits_before = audit_rows();
        const SavedWhileImporting other_user(c.change);
        EXPECT_EQ(refusal(c.kind, workbook(c.sheet)), c.error);
        EXPECT_EQ(other_user.failure(), "");
        if (c.kind == MasterKind::item) {
            EXPECT_EQ(items(), items_before);
        } else {
            const Rows limits = sql_rows(db(), "SELECT id, credit_limit_cents FROM partner ORDER BY id;");
            EXPECT_EQ(limits, limits_before);
        }
        EXPECT_EQ(audit_rows(), audits_before);
    }
}

// Another program holds the database past the busy wait: the import never begins its
// write, and the backup made for it does not stay behind; nothing is written.
TEST_F(MasterImport, AnImportWhoseWriteCannotBeginLeavesNoBackupBehind) {
    Connection other = open_connection(mdb.path(), OpenMode::read_write);
    exec_sql(other.get(), "BEGIN IMMEDIATE;");
    const std::string error = refusal(MasterKind::supplier, workbook({{"编码", "名称"}, {"S1", "一"}}));
    EXPECT_FALSE(error.empty());
    exec_sql(other.get(), "ROLLBACK;");
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);
    EXPECT_TRUE(audit_rows().empty());

    const ImportReport report = run(MasterKind::supplier, {{"编码", "名称"}, {"S1", "一"}});
    ASSERT_TRUE(report.errors.empty());
    EXPECT_EQ(backup_count(), 1u);
}

namespace {

// As the CSV export writes a text into its cell, opened by a spreadsheet and saved as .xlsx.
std::string as_csv_wrote(const std::string& text) { return csv_guarded(text) ? "'" + text : text; }

// The kind's export as the .xlsx export writes it and as its CSV export saved as .xlsx.
struct ExportedSheets {
    SheetCells as_xlsx;
    SheetCells as_csv;
};

ExportedSheets exported_sheets(Db& db, MasterKind kind) {
    const MasterFileTable exported = export_master(db, kind);
    ExportedSheets sheets{{exported.columns}, {exported.columns}};
    for (const auto& row : exported.rows) {
        sheets.as_xlsx.push_back(row);
        std::vector<std::string> csv_row;
        for (const std::string& cell : row) csv_row.push_back(as_csv_wrote(cell));
        sheets.as_csv.push_back(csv_row);
    }
    return sheets;
}

}  // namespace

// Rows an older version stored before the rules of entry: a limit stored negative, texts
// with blanks around them, a unit whose name has blanks; and codes and texts that begin
// with an apostrophe. Their export, as .xlsx or as CSV
// saved as .xlsx by a spreadsheet, imports back changing nothing, refusing nothing and
// counting no row updated; so does a cell whose value is the stored one.
TEST_F(MasterImport, CellsThatReadAsTheExportWroteTheStoredValueChangeNothing) {
    sql_write(db(), R"(
        INSERT INTO unit (id, code, name, status, is_deleted, created_at, updated_at)
            VALUES (30, 'BOX', ' 盒 ', 1, 0, '2024-01-01', '2024-01-01');
        INSERT INTO item (id, code, name, spec, unit, unit_id, tax_rate_bp, created_at, updated_at)
            VALUES (31, 'I1', '茶 ', '=1+1', ' 盒 ', 30, 1300, '2024-01-01', '2024-01-01');
        INSERT INTO supplier (id, code, name, contact, phone, tax_no, address, status, created_at, updated_at)
            VALUES (32, 'S1', '供应商 ', '@王', char(9) || '123', '-A1', 'x' || char(10), 1, '2024-01-01', '2024-01-01');
        INSERT INTO customer (id, code, name, contact, phone, tax_no, credit_limit_cents, address, status,
                              created_at, updated_at)
            VALUES (33, 'C1', '客户 ', '', char(13) || '5', '', -100, ' 地址', 0, '2024-01-01', '2024-01-01');
        INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at)
            VALUES (33, 'C1', '客户 ', 1, -100, '2024-01-01', '2024-01-01');
        -- Codes and texts that begin with an apostrophe, as the API accepts them.
        INSERT INTO item (id, code, name, spec, unit, unit_id, tax_rate_bp, created_at, updated_at)
            VALUES (41, '''@I1', '''+茶', '''-1', '件', 1, 1300, '2024-01-01', '2024-01-01');
        INSERT INTO supplier (id, code, name, contact, status, created_at, updated_at) VALUES
            (42, '''-A1', '''=甲', '''@王', 1, '2024-01-01', '2024-01-01'),
            (43, '-A9', '=乙', '-李', 1, '2024-01-01', '2024-01-01');
        INSERT INTO customer (id, code, name, contact, credit_limit_cents, status, created_at, updated_at)
            VALUES (44, '''=B2', '''-丙', '''=赵', 50000, 1, '2024-01-01', '2024-01-01');
        INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at)
            VALUES (44, 'P44', '''-丙', 1, 50000, '2024-01-01', '2024-01-01');)");
    const std::map<MasterKind, std::string> stored_sql = {
        {MasterKind::item, "SELECT * FROM item ORDER BY id;"},
        {MasterKind::supplier, "SELECT * FROM supplier ORDER BY id;"},
        {MasterKind::customer,
         "SELECT c.*, p.credit_limit_cents FROM customer c JOIN partner p ON p.id = c.id ORDER BY c.id;"},
    };
    for (const auto& [kind, query] : stored_sql) {
        const Rows before = sql_rows(db(), query);
        const auto [as_xlsx, as_csv] = exported_sheets(db(), kind);
        SheetCells as_values{as_xlsx.front()};
        // The same values typed again: a status as 1/0, a rate without decimals.
        if (kind == MasterKind::item) as_values.push_back({"I1", "", "", "BOX", "", "", "13", "1"});
        if (kind == MasterKind::supplier) as_values.push_back({"S1", "", "", "", "", "", "true"});
        if (kind == MasterKind::customer) as_values.push_back({"C1", "", "", "", "", "", "", "停用"});
        for (const SheetCells* sheet : {&as_xlsx, &as_csv, static_cast<const SheetCells*>(&as_values)}) {
            SCOPED_TRACE(std::string(master_kind_key(kind)) + " " + (sheet == &as_xlsx ? "xlsx" : sheet == &as_csv ? "csv" : "values"));
            const ImportReport report = run(kind, *sheet);
            ASSERT_TRUE(report.errors.empty()) << problems(report).front();
            EXPECT_EQ(report.inserted + report.updated, 0);
            EXPECT_EQ(sql_rows(db(), query), before);
        }
    }
}

// A text cell of the shape the CSV writer makes (an apostrophe, then = + - @ tab or CR, or
// digits a spreadsheet would turn into another number) reads as the text without the
// apostrophe; one the writer never makes stays as it is.
TEST_F(MasterImport, TextsTheCsvWriterGuardedWithAnApostropheReadWithoutIt) {
    const ImportReport report = run(MasterKind::supplier, {
        {"编码", "名称", "联系人", "电话", "税号", "地址"},
        {"'-A1", "'=SUM(A1:A2)", "'@王", "'+86 10", "'-12.50", "'abc"},
        {"S2", "'" "\t" "乙", "'=", "''=x", "'-", "'" "\r" "x"},
        {"'001", "'0", "'123", "'+8613800138000", "'91310000123456789012", "'00"},
    });
    ASSERT_TRUE(report.errors.empty()) << problems(report).front();
    EXPECT_EQ(report.inserted, 3);
    EXPECT_EQ(sql_rows(db(), "SELECT code, name, contact, phone, tax_no, address FROM supplier ORDER BY code;"),
              (Rows{"-A1|=SUM(A1:A2)|@王|+86 10|'-12.50|'abc", "001|'0|'123|+8613800138000|91310000123456789012|00",
                    "S2|乙|=|''=x|-|x"}));
}

// Codes that begin with an apostrophe, as the API accepts them: both exports write them as
// they are (the CSV writer guards no text that begins with one), so a code cell matches the
// record whose code it shows exactly before the CSV writer's guard is taken off (the test
// above imports such records back unchanged). A code the CSV writer did guard ("'-A9" of
// -A9) still reads without it, and so does a new code.
TEST_F(MasterImport, ACodeCellMatchesTheCodeItShowsExactlyBeforeTheCsvGuardIsTakenOff) {
    sql_write(db(), R"(
        INSERT INTO supplier (id, code, name, status, created_at, updated_at) VALUES
            (42, '''-A1', '甲', 1, '2024-01-01', '2024-01-01'),
            (43, '-A9', '乙', 1, '2024-01-01', '2024-01-01');)");
    const ImportReport report =
        run(MasterKind::supplier, {{"编码", "名称"}, {"'-A1", "甲二"}, {"'-A9", "乙二"}, {"'=N1", "新"}});
    ASSERT_TRUE(report.errors.empty()) << problems(report).front();
    EXPECT_EQ(report.updated, 2);
    EXPECT_EQ(report.inserted, 1);
    EXPECT_EQ(sql_rows(db(), "SELECT code, name FROM supplier ORDER BY id;"),
              (Rows{"'-A1|甲二", "-A9|乙二", "=N1|新"}));
}

// A number a spreadsheet holds for an amount the record stores (the CSV export saved as
// .xlsx: limits stored -1.00 and -2.50 before the entry rules, in General and in "0.00",
// a tax rate above 100) reads as that amount and is never refused; another number is
// still read by the rules of entry.
TEST_F(MasterImport, ANumberCellEqualInValueToTheStoredAmountChangesNothingWhateverItsText) {
    sql_write(db(), R"(
        INSERT INTO customer (id, code, name, credit_limit_cents, created_at, updated_at) VALUES
            (51, 'C1', '甲', -100, '2024-01-01', '2024-01-01'),
            (52, 'C2', '乙', -250, '2024-01-01', '2024-01-01');
        INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at) VALUES
            (51, 'P51', '甲', 1, -100, '2024-01-01', '2024-01-01'),
            (52, 'P52', '乙', 1, -250, '2024-01-01', '2024-01-01');
        INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, created_at, updated_at)
            VALUES (53, 'I1', '茶', '件', 1, 10050, '2024-01-01', '2024-01-01');)");
    const std::string stored =
        "SELECT code, credit_limit_cents FROM customer UNION ALL SELECT code, credit_limit_cents FROM partner "
        "UNION ALL SELECT code, tax_rate_bp FROM item ORDER BY 1;";
    const Rows before = sql_rows(db(), stored);
    const nlohmann::json header = {"编码", "名称", "信用额度（元）"};
    const ImportReport customers = import_master(
        db(), MasterKind::customer,
        python_xlsx_styled_workbook({header,
                                     {"C1", "甲", -1},
                                     {"C2", "乙", {{"v", -2.5}, {"fmt", "0.00"}}}}),
        "t.xlsx", backups());
    ASSERT_TRUE(customers.errors.empty()) << problems(customers).front();
    EXPECT_EQ(customers.updated, 0);
    const ImportReport items = import_master(
        db(), MasterKind::item,
        python_xlsx_styled_workbook({{"商品编码", "商品名称", "计量单位", "税率%"}, {"I1", "茶", "件", 100.5}}),
        "t.xlsx", backups());
    ASSERT_TRUE(items.errors.empty()) << problems(items).front();
    EXPECT_EQ(items.updated, 0);
    EXPECT_EQ(sql_rows(db(), stored), before);

    const ImportReport other = import_master(
        db(), MasterKind::customer, python_xlsx_styled_workbook({header, {"C1", "甲", -2}}), "t.xlsx", backups());
    EXPECT_EQ(problems(other), (std::vector<std::string>{"2 信用额度（元） 应为不小于 0 的金额，最多两位小数"}));
    EXPECT_EQ(sql_rows(db(), stored), before);
}
