// The opening-balance import over a real database: each kind checked whole and written all
// or nothing after a backup, the blockers that let each kind in once, and the opening-stock
// documents that go in together with their audit row or not at all.
#include "exchange/opening_import.h"

#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "exchange/import_steps.h"
#include "exchange/opening_blocker.h"
#include "maintenance/backup/backup_file.h"
#include "support/app_error_of.h"
#include "support/files.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"
#include "support/python_readers.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "unit/exchange/workbooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Rows = std::vector<std::string>;

const SheetCells kStockHeader{{"仓库编码", "商品编码", "数量", "成本单价（元）"}};

// The header is taken by value, so kStockHeader can be shared between tests without growing. The
// header is sheet row 1, so the first row added here is row 2 in the error reports.
SheetCells with_rows(SheetCells header, const SheetCells& rows) {
    header.insert(header.end(), rows.begin(), rows.end());
    return header;
}

// The document world (MAIN and W2, A001 in 件 with 0 decimals, B001 in 米 with 2, supplier
// S1 without a partner yet, customer C1 with partner 1), plus a disabled warehouse OFF, an
// item N001 without a unit row, a disabled item X001, a deleted customer GONE and, beside
// the fund account CASH that every database has, BANK with an opening of 999.
class OpeningImport : public ::testing::Test {
protected:
    // BANK starts at 999 rather than 0 so that a fund import which wrongly touched an account it
    // does not name would show. Each disabled, deleted or unit-less record exists to be named by
    // some bad row below.
    void SetUp() override {
        seed_document_world(db());
        sql_write(db(), R"sql(
INSERT INTO warehouse (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (3, 'OFF', '停用仓', 0, 0, '2025-01-01', '2025-01-01');
INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
VALUES (3, 'N001', '无单位', '', 0, 0, 1, 0, '2025-01-01', '2025-01-01'),
       (4, 'X001', '停用品', '件', 1, 0, 0, 0, '2025-01-01', '2025-01-01');
INSERT INTO customer (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (2, 'GONE', '已删客户', 1, 1, '2025-01-01', '2025-01-01');
INSERT INTO fund_account (id, code, name, kind, opening_cents, created_at, updated_at)
VALUES (2, 'BANK', '银行', 'BANK', 999, '2025-01-01', '2025-01-01');
)sql");
    }

    // The cells become real workbook bytes, so each run goes through parsing as well as the
    // checks. Passing an empty name lets a test see which file name the audit row falls back to.
    OpeningReport run(OpeningKind kind, const SheetCells& cells, std::string_view name = "t.xlsx") {
        return import_opening(db(), kind, workbook(cells), name, backups());
    }
    Db& db() { return mdb.db(); }
    std::filesystem::path backups() const { return dir.path() / "backups"; }
    std::size_t backup_count() const { return entry_count(backups()); }
    Rows import_audits() {
        return sql_rows(db(), "SELECT entity, entity_no, detail FROM audit_log WHERE action = 'import' ORDER BY id;");
    }
    Rows entries() {
        return sql_rows(db(), "SELECT doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, "
                              "due_date, amount_cents, status, opening FROM ar_ap_entry ORDER BY biz_date, id;");
    }
    // Whatever the import may write, to prove that a refused one wrote nothing.
    Rows written() {
        // The order of this list matters: the fund rows come first and the six counts last, and
        // the test of records changed before the write cuts off the last six. A new query here
        // changes that number too.
        Rows all = sql_rows(db(), "SELECT code, opening_cents FROM fund_account ORDER BY id;");
        for (const char* sql : {"SELECT COUNT(*) FROM ar_ap_entry;", "SELECT COUNT(*) FROM doc_header;",
                                "SELECT COUNT(*) FROM stock_ledger;", "SELECT COUNT(*) FROM stock_balance;",
                                "SELECT COUNT(*) FROM audit_log;", "SELECT COUNT(*) FROM partner;"}) {
            all.push_back(sql_rows(db(), sql).front());
        }
        return all;
    }
    // Gives each error as "row|column|message", where the row is the one a user sees in the sheet,
    // header included.
    static Rows errors_of(const OpeningReport& report) {
        Rows out;
        for (const ImportError& e : report.errors) {
            out.push_back(std::to_string(e.row) + "|" + e.column + "|" + e.message);
        }
        return out;
    }
    // This looks only at what the report claims. Callers compare written() and backup_count() as
    // well, since a report could say nothing happened while the database or the backup folder says
    // otherwise.
    static void expect_nothing_written(const OpeningReport& report) {
        EXPECT_EQ(report.inserted, 0);
        EXPECT_EQ(report.backup, "");
        EXPECT_TRUE(report.doc_nos.empty());
    }
    // Static and given its database, so that it also works on one that is not the fixture's. The
    // kinds come in the order of kOpeningKinds (stock, receivable, payable, fund), and expected
    // lists must keep that order.
    static Rows blocked_kinds_of(const Db& db) {
        Rows kinds;
        for (const OpeningKind kind : kOpeningKinds) {
            if (!opening_blocker(db, kind).empty()) kinds.emplace_back(opening_kind_key(kind));
        }
        return kinds;
    }
    Rows blocked_kinds() { return blocked_kinds_of(db()); }

    TempDir dir;
    MigratedDb mdb;
};

TEST_F(OpeningImport, FundBalancesReplaceTheGivenAccountsOnceAndAreThenRefused) {
    // Fund openings may be negative and need not spell out both decimals: "-120.5" yuan is stored
    // as -12050 cents.
    const OpeningReport report = run(OpeningKind::fund, {{"账户编码", "期初余额（元）"}, {"CASH", "-120.5"}}, "资金.xlsx");
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(report.errors.empty()) << errors_of(report).front();
    EXPECT_EQ(report.inserted, 1);
    // Only the ends of the backup's name are checked, as the middle differs from run to run.
    EXPECT_TRUE(report.backup.starts_with("app-") && report.backup.ends_with("-pre-opening-fund.db")) << report.backup;
    EXPECT_TRUE(std::filesystem::exists(backups() / report.backup));
    EXPECT_EQ(sql_rows(db(), "SELECT code, opening_cents FROM fund_account ORDER BY id;"),
              (Rows{"CASH|-12050", "BANK|999"}));
    EXPECT_EQ(import_audits(), (Rows{"opening_fund|资金.xlsx|资金账户期初导入 1 个账户"}));

    const Rows before = written();
    // The second sheet names BANK, which the first left alone, and is refused all the same: the
    // kind closes as a whole, not account by account. Such a refusal belongs to no data row, so it
    // is reported on row 1 with the kind's name in place of a column.
    const OpeningReport again = run(OpeningKind::fund, {{"账户编码", "期初余额（元）"}, {"BANK", "1"}});
    EXPECT_EQ(errors_of(again), (Rows{"1|资金账户期初|已有收付款记录或已导入过资金账户期初，不能重复导入；"
                                      "如需重来请清空数据目录重建后再导入"}));
    expect_nothing_written(again);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(backup_count(), 1u);
}

TEST_F(OpeningImport, EveryBadFundRowIsReportedOnceAndNothingIsWritten) {
    const Rows before = written();
    // Row 2 is good, since 0 is a valid opening. Codes match by exact case, so "cash" in row 3 is
    // unknown. Row 4 has an unknown code and a bad amount but gets one error, for the code. Row 6
    // repeats row 2. BANK stands in rows 5, 7 and 8, and each time the amount is reported, not the
    // repetition.
    const OpeningReport report = run(OpeningKind::fund, {{"账户编码", "期初余额（元）"},
                                                         {"CASH", "0"},
                                                         {"cash", "1"},
                                                         {"NOPE", "1,000"},
                                                         {"BANK", "1.234"},
                                                         {"CASH", "5"},
                                                         {"BANK", "¥5"},
                                                         {"BANK", "1 0"}});
    EXPECT_EQ(errors_of(report), (Rows{"3|账户编码|资金账户不存在或已删除：cash",
                                       "4|账户编码|资金账户不存在或已删除：NOPE",
                                       "5|期初余额（元）|应为金额，最多两位小数，可为负",
                                       "6|账户编码|与第 2 行重复",
                                       "7|期初余额（元）|应为金额，最多两位小数，可为负",
                                       "8|期初余额（元）|应为金额，最多两位小数，可为负"}));
    expect_nothing_written(report);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(OpeningImport, ReceivableRowsAreCheckedWholeThenWrittenAsOpenEntriesOfTheCustomersPartner) {
    const SheetCells header{{"客户编码", "金额（元）", "业务日期", "到期日期"}};
    const Rows before = written();
    // Row 9 is the one good row: spaces around the code are trimmed, 2024-02-29 is a real leap
    // day, and a due date may equal the business date. Row 12 uses the same day in 2025, when it
    // does not exist. C1 coming back row after row is no error here, unlike an account in a fund
    // sheet, because a customer may owe several amounts.
    const OpeningReport bad = run(OpeningKind::receivable, with_rows(header, {{"C1", "0", "2024-01-31", ""},
                                                                              {"C1", "-1", "2024-01-31", ""},
                                                                              {"C1", "1", "2024/01/31", ""},
                                                                              {"C1", "1", "45322", ""},
                                                                              {"C1", "1", "2024-01-31", "2024-2-1"},
                                                                              {"c1", "1", "2024-01-31", ""},
                                                                              {"GONE", "1", "2024-01-31", ""},
                                                                              {" C1 ", "1", "2024-02-29", "2024-02-29"},
                                                                              {"C1", "1", "2025-02-31", ""},
                                                                              {"C1", "1", "2025-02-01", "2025-02-30"},
                                                                              {"C1", "1", "2025-02-29", "2025-03-01"}}));
    // Days that do not exist are refused like any other text that is not a date.
    EXPECT_EQ(errors_of(bad), (Rows{"2|金额（元）|应为大于 0 的金额，最多两位小数",
                                    "3|金额（元）|应为大于 0 的金额，最多两位小数", "4|业务日期|应为 YYYY-MM-DD",
                                    "5|业务日期|应为 YYYY-MM-DD", "6|到期日期|应为 YYYY-MM-DD，可留空",
                                    "7|客户编码|客户不存在或已删除：c1", "8|客户编码|客户不存在或已删除：GONE",
                                    "10|业务日期|应为 YYYY-MM-DD", "11|到期日期|应为 YYYY-MM-DD，可留空",
                                    "12|业务日期|应为 YYYY-MM-DD"}));
    expect_nothing_written(bad);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(backup_count(), 0u);

    // An amount may start with the decimal point here: ".5" yuan becomes 50 cents.
    const OpeningReport report = run(OpeningKind::receivable, with_rows(header, {{"C1", ".5", "2024-01-31", ""},
                                                                                 {"C1", "2", "2024-02-29", "2024-02-29"}}));
    ASSERT_TRUE(report.errors.empty()) << errors_of(report).front();
    EXPECT_EQ(report.inserted, 2);
    EXPECT_TRUE(report.backup.ends_with("-pre-opening-receivable.db")) << report.backup;
    // Each entry's number is built from its id, so the ids are read back rather than assumed. The
    // two business dates differ, which makes this order the same as that of entries().
    const Rows rows = sql_rows(db(), "SELECT id FROM ar_ap_entry ORDER BY biz_date;");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0], rows[1]);
    // Direction 1 marks a receivable, and the blank field between the dates and the amount in the
    // first row is the due date that was left out.
    EXPECT_EQ(entries(), (Rows{"期初应收-" + rows[0] + "|OPENING_AR|1|1|甲公司|P:1|2024-01-31||50|OPEN|1",
                               "期初应收-" + rows[1] + "|OPENING_AR|1|1|甲公司|P:1|2024-02-29|2024-02-29|200|OPEN|1"}));
    EXPECT_EQ(import_audits(), (Rows{"opening_receivable|t.xlsx|应收期初导入 2 条"}));
    // Opening entries close only their own side: payables can still be brought in after
    // receivables, and stock and fund stay open too.
    EXPECT_EQ(blocked_kinds(), (Rows{"receivable"}));

    const OpeningReport again = run(OpeningKind::receivable, with_rows(header, {{"C1", "1", "2024-01-31", ""}}));
    EXPECT_EQ(errors_of(again), (Rows{"1|期初|已有应收应付台账或已审核单据，不能导入应收应付期初；"
                                      "如需重来请清空数据目录重建后再导入"}));
}

// Dates typed as dates in a spreadsheet are numbers in a date format: they read as their
// day, counted from 1900 or from 1904 as the workbook says; error values are problems that
// name their cell.
TEST_F(OpeningImport, DateCellsReadAsTheirDayInEitherDateSystemAndErrorCellsAreRowErrors) {
    const nlohmann::json header = {"客户编码", "金额（元）", "业务日期", "到期日期"};
    const Rows before = written();
    // Row 4 holds the bare number 45322, the serial of 2024-01-31 but without a date format, so it
    // is refused just as the typed text is. Only the cell's format turns a number into a day.
    const OpeningReport bad = import_opening(
        db(), OpeningKind::receivable,
        python_xlsx_styled_workbook({header, {"C1", "#DIV/0!", {{"date", "2024-01-31"}}, nullptr},
                                     {"C1", 1, "#VALUE!", nullptr}, {"C1", 1, 45322, nullptr}}),
        "t.xlsx", backups());
    EXPECT_EQ(errors_of(bad), (Rows{"2|金额（元）|单元格 B2 是公式错误 #DIV/0!", "3|业务日期|单元格 C3 是公式错误 #VALUE!",
                                    "4|业务日期|应为 YYYY-MM-DD"}));
    expect_nothing_written(bad);
    EXPECT_EQ(written(), before);

    // February 28 and March 1 of 1900 lie on either side of serial 60, the day that never was, so
    // counting off by one on either side would show here.
    const OpeningReport receivable = import_opening(
        db(), OpeningKind::receivable,
        python_xlsx_styled_workbook({header, {"C1", 1, {{"date", "2024-01-31"}}, {{"date", "2024-03-01"}}},
                                     {"C1", 2, {{"date", "1900-02-28"}}, {{"date", "1900-03-01"}}}}),
        "t.xlsx", backups());
    ASSERT_TRUE(receivable.errors.empty()) << errors_of(receivable).front();
    // The last argument makes the workbook count from 1904, where 1904-01-01 is serial 0. That day
    // must read as a date and not as an empty cell.
    const OpeningReport payable = import_opening(
        db(), OpeningKind::payable,
        python_xlsx_styled_workbook({{"供应商编码", "金额（元）", "业务日期"}, {"S1", 3, {{"date", "2024-01-31"}}},
                                     {"S1", 4, {{"date", "1904-01-01"}}}},
                                    true),
        "t.xlsx", backups());
    ASSERT_TRUE(payable.errors.empty()) << errors_of(payable).front();
    // Sorting by type puts the payables (OPENING_AP) before the receivables, although they were
    // imported second.
    EXPECT_EQ(sql_rows(db(), "SELECT doc_type, biz_date, due_date, amount_cents FROM ar_ap_entry ORDER BY doc_type, "
                             "amount_cents;"),
              (Rows{"OPENING_AP|2024-01-31||300", "OPENING_AP|1904-01-01||400", "OPENING_AR|2024-01-31|2024-03-01|100",
                    "OPENING_AR|1900-02-28|1900-03-01|200"}));
}

// Codes are texts: a number formatted "0000" reads as its shown digits, and a code longer
// than a code may be is refused without being looked up.
TEST_F(OpeningImport, NumericCodesReadAsShownAndOverlongCodesAreRowErrors) {
    sql_write(db(), "INSERT INTO fund_account (id, code, name, kind, created_at, updated_at) "
                    "VALUES (3, '0042', '零零四二', 'CASH', '2025-01-01', '2025-01-01');");
    // The one error gives the limit of 64 characters and does not quote the code, so a cell of a
    // million characters does not end up in the message.
    const OpeningReport overlong =
        run(OpeningKind::fund, {{"账户编码", "期初余额（元）"}, {std::string(1'000'000, 'A'), "1"}});
    EXPECT_EQ(errors_of(overlong), (Rows{"2|账户编码|不能超过 64 个字符"}));
    // The cell stores the number 42, but its format shows 0042, and that text is what finds the
    // account. Read as plain "42" it would match nothing. The amount 12.5 becomes 1250 cents.
    const OpeningReport report = import_opening(
        db(), OpeningKind::fund,
        python_xlsx_styled_workbook({{"账户编码", "期初余额（元）"}, {{{"v", 42}, {"fmt", "0000"}}, 12.5}}), "t.xlsx",
        backups());
    ASSERT_TRUE(report.errors.empty()) << errors_of(report).front();
    EXPECT_EQ(mdb.query_int("SELECT opening_cents FROM fund_account WHERE id = 3;"), 1250);
}

TEST_F(OpeningImport, PayablesWithoutDueDatesCreateTheSuppliersPartnerAndStayApartFromReceivables) {
    // The due date column is missing altogether, which is allowed because it is optional. The
    // empty file name makes the audit row below say 期初.xlsx.
    const OpeningReport report =
        run(OpeningKind::payable, {{"供应商编码", "金额（元）", "业务日期"}, {"S1", "10", "2024-01-31"}}, "");
    ASSERT_TRUE(report.errors.empty()) << errors_of(report).front();
    // S1 has no partner before the import, so a row in this map shows that the import made one.
    const std::string partner = sql_rows(db(), "SELECT partner_id FROM partner_legacy_map WHERE side = 'supplier' "
                                               "AND legacy_id = 1;").at(0);
    const std::string id = sql_rows(db(), "SELECT id FROM ar_ap_entry;").at(0);
    // Direction -1 marks a payable. The partner_id field holds the supplier's own id 1, while the
    // partner made for it appears in the key after "P:". The two are different numbers with
    // different meanings.
    EXPECT_EQ(entries(), (Rows{"期初应付-" + id + "|OPENING_AP|-1|1|供应商一|P:" + partner + "|2024-01-31||1000|OPEN|1"}));
    EXPECT_EQ(import_audits(), (Rows{"opening_payable|期初.xlsx|应付期初导入 1 条"}));
    EXPECT_EQ(blocked_kinds(), (Rows{"payable"}));
}

TEST_F(OpeningImport, StockRowsBecomeOneApprovedOpeningReceiptPerWarehouseInOrderOfFirstAppearance) {
    // W2 comes first and again in the third row, with MAIN between them. Rows are gathered by
    // warehouse, not by runs of neighbours, so this gives two receipts and not three, W2's first.
    const OpeningReport report = run(OpeningKind::stock, with_rows(kStockHeader, {{"W2", "A001", "2", "3.5"},
                                                                                  {"MAIN", "B001", "1.25", "10"},
                                                                                  {"W2", "N001", "1", "0.01"}}),
                                     "库存.xlsx");
    ASSERT_TRUE(report.errors.empty()) << errors_of(report).front();
    EXPECT_EQ(report.inserted, 3);
    EXPECT_TRUE(report.backup.ends_with("-pre-opening-stock.db")) << report.backup;
    ASSERT_EQ(report.doc_nos.size(), 2u);
    const std::string today = mdb.query_text("SELECT date('now', 'localtime');");
    EXPECT_EQ(sql_rows(db(), "SELECT doc_no, doc_type, warehouse_id, doc_date, customer, biz_category, status "
                             "FROM doc_header ORDER BY id;"),
              (Rows{report.doc_nos[0] + "|OTH_IN|2|" + today + "|期初导入|OPENING|APPROVED",
                    report.doc_nos[1] + "|OTH_IN|1|" + today + "|期初导入|OPENING|APPROVED"}));
    EXPECT_EQ(sql_rows(db(), "SELECT h.warehouse_id, l.line_no, l.item_id, l.qty, l.price_cents FROM doc_line l "
                             "JOIN doc_header h ON h.id = l.doc_id ORDER BY h.id, l.line_no;"),
              (Rows{"2|1|1|20000|350", "2|2|3|10000|1", "1|1|2|12500|1000"}));
    // The balances show that the receipts were really posted to stock and not merely stored with
    // the status APPROVED.
    EXPECT_EQ(sql_rows(db(), "SELECT warehouse_id, item_id, qty FROM stock_balance ORDER BY warehouse_id, item_id;"),
              (Rows{"1|2|12500", "2|1|20000", "2|3|10000"}));
    EXPECT_EQ(import_audits(), (Rows{"opening_stock|库存.xlsx|库存期初导入 3 行，生成 2 张期初入库单"}));
    // The opening receipts block stock again, but not the other kinds.
    EXPECT_EQ(blocked_kinds(), (Rows{"stock"}));
    // MAIN holds no A001 yet, but the kind is closed for the whole database, not for single items
    // or warehouses.
    EXPECT_EQ(errors_of(run(OpeningKind::stock, with_rows(kStockHeader, {{"MAIN", "A001", "1", "1"}}))),
              (Rows{"1|库存期初|已有库存流水或已审核单据，不能导入库存期初；如需重来请清空数据目录重建后再导入"}));
}

TEST_F(OpeningImport, StockRowsTheDocumentsCouldNotTakeAreReportedAndNothingIsPosted) {
    const Rows before = written();
    // Rows are numbered from 2. Row 17's price still fits a 64-bit count of cents
    // (9223372036854775800), but a million units of it do not, so the amount is what overflows.
    // Row 18 has the largest quantity accepted here, one step of 0.0001 below the refused one in
    // row 8. Row 20 is compared with row 18 and not with an earlier MAIN and B001 row, because
    // rows that were refused do not count as the first.
    const OpeningReport report = run(OpeningKind::stock, with_rows(kStockHeader, {
        {"OFF", "A001", "1", "1"},          // disabled warehouse
        {"NONE", "NONE", "1", "1"},         // both unknown: the warehouse only
        {"MAIN", "X001", "1", "1"},         // disabled item
        {"MAIN", "A001", "+1", "1"},
        {"MAIN", "A001", "1.", "1"},
        {"MAIN", "B001", ".5", "1"},
        {"MAIN", "B001", "1000000.0001", "1"},
        {"MAIN", "B001", "0", "1"},
        {"MAIN", "A001", "1.5", "1"},       // 件 has 0 decimals
        {"MAIN", "B001", "1.255", "1"},     // 米 has 2
        {"MAIN", "N001", "1.5", "1"},       // no unit row: whole numbers, as documents allow
        {"MAIN", "A001", "1", ""},
        {"MAIN", "A001", "1", "-1"},
        {"MAIN", "A001", "1", "0"},         // a receipt worth nothing cannot carry cost
        {"MAIN", "B001", "0.01", "0.01"},   // 0.0001 yuan rounds to nothing
        {"MAIN", "B001", "1000000", "92233720368547758"},
        {"MAIN", "B001", "1000000", "1"},
        {"W2", "B001", "1.2", "1"},         // same item in another warehouse
        {"MAIN", " B001 ", "2", "1"},
    }));
    // Both texts begin with the separator, so that a row number put in front gives the same form
    // as errors_of().
    const std::string precision = "|数量|数量精度超出该商品计量单位的小数位";
    const std::string qty = "|数量|应为大于 0 的数量，最多 4 位小数";
    EXPECT_EQ(errors_of(report),
              (Rows{"2|仓库编码|仓库不存在或已停用：OFF", "3|仓库编码|仓库不存在或已停用：NONE",
                    "4|商品编码|商品不存在或已停用：X001", "5" + qty, "6" + qty, "7" + qty, "8" + qty, "9" + qty,
                    "10" + precision, "11" + precision, "12" + precision,
                    "13|成本单价（元）|成本单价必填，不能用 0 代替",
                    "14|成本单价（元）|应为不小于 0 的金额，最多两位小数",
                    "15|成本单价（元）|入库金额为 0，无法计入库存成本",
                    "16|成本单价（元）|入库金额为 0，无法计入库存成本", "17|成本单价（元）|金额超出范围",
                    "20|商品编码|同一仓库同一商品与第 18 行重复"}));
    expect_nothing_written(report);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(backup_count(), 0u);
    // A refused sheet leaves the kind open, so the user can correct the file and import it again.
    EXPECT_TRUE(blocked_kinds().empty());
}

TEST_F(OpeningImport, ARefusalWhilePostingLeavesNoDocumentNoStockAndNoAuditRow) {
    // The second warehouse's receipt fails inside the ledger after the first one posted.
    sql_write(db(), "CREATE TRIGGER refuse_w2 BEFORE INSERT ON stock_ledger WHEN NEW.warehouse_id = 2 "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Taken after the trigger is in place, so that the comparison covers just the import.
    const Rows before = written();
    const std::string error = app_error_of([&] {
        run(OpeningKind::stock, with_rows(kStockHeader, {{"MAIN", "A001", "1", "1"}, {"W2", "A001", "1", "1"}}));
    });
    // Only the start of the code is checked: the failure comes up as a database error and not as a
    // row error, since the rows themselves passed their checks.
    EXPECT_TRUE(error.starts_with("DB_")) << error;
    EXPECT_EQ(written(), before);
    // The number drawn for the first receipt is rolled back with it, so a failed import uses up no
    // document numbers.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_seq;"), 0);
    // The backup stays, because the write had begun before it failed. An import whose write cannot
    // begin at all removes its backup, as a later test shows.
    EXPECT_EQ(backup_count(), 1u);
    EXPECT_TRUE(blocked_kinds().empty());
}

TEST_F(OpeningImport, ASheetWithOnlyItsHeaderIsAuditedAndClosesOnlyTheFundKind) {
    // All four kinds run in turn on one database, so this also shows that an empty import of one
    // kind does not block those after it.
    for (const OpeningKind kind : kOpeningKinds) {
        const OpeningReport report = run(kind, {opening_columns(kind)}, "");
        EXPECT_TRUE(report.errors.empty()) << opening_kind_key(kind);
        EXPECT_EQ(report.inserted, 0);
        EXPECT_FALSE(report.backup.empty());
    }
    // The rows follow the order of the loop. With no file name given, stock and fund each have a
    // default of their own, while receivables and payables share 期初.xlsx.
    EXPECT_EQ(import_audits(), (Rows{"opening_stock|库存期初.xlsx|库存期初导入 0 行，生成 0 张期初入库单",
                                     "opening_receivable|期初.xlsx|应收期初导入 0 条",
                                     "opening_payable|期初.xlsx|应付期初导入 0 条",
                                     "opening_fund|资金账户期初.xlsx|资金账户期初导入 0 个账户"}));
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header;"), 0);
    EXPECT_EQ(backup_count(), 4u);
    // No entry, document or stock movement came of the other three, so they may be imported again.
    // The fund kind closes even with 0 accounts, so a header-only sheet uses up its single import.
    EXPECT_EQ(blocked_kinds(), (Rows{"fund"}));
}

TEST_F(OpeningImport, OrdinaryBusinessClosesTheKindsItContradicts) {
    struct Case {
        const char* business;
        const char* sql;
        Rows blocked;
    };
    // An ordinary receivable closes both sides, unlike an opening entry, which closes only its
    // own. The approved sale closes stock though no stock movement was inserted with it, so the
    // document alone is enough; a draft closes nothing. A settlement closes only the fund kind,
    // and a bare stock movement only stock.
    const Case cases[] = {
        {"an ordinary receivable", "INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, "
                                   "partner_key, biz_date, amount_cents, created_at) VALUES (9, 9, 'X', 'SAL_OUT', 1, "
                                   "'甲公司', 'P:1', '2025-01-01', 1, '2025-01-01');",
         {"receivable", "payable"}},
        {"an approved sale", "INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at) "
                             "VALUES (9, 'X', 'SAL_OUT', '2025-01-01', 1, 'APPROVED', '2025-01-01');",
         {"stock", "receivable", "payable"}},
        {"a draft sale", "INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at) "
                         "VALUES (9, 'X', 'SAL_OUT', '2025-01-01', 1, 'DRAFT', '2025-01-01');",
         {}},
        {"a stock movement", "INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, "
                             "item_id, qty, amount_cents, created_at) VALUES (9, 9, 9, 'OTH_IN', '2025-01-01', 1, 1, "
                             "1, 1, '2025-01-01');",
         {"stock"}},
        {"a settlement", "INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, "
                         "settled_on, created_at) VALUES (9, 'X', 1, 'P:1', '甲公司', 1, '2025-01-01', '2025-01-01');",
         {"fund"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own database, because the business put in by one would still close
        // kinds in the next.
        MigratedDb fresh;
        seed_document_world(fresh.db());
        sql_write(fresh.db(), c.sql);
        EXPECT_EQ(blocked_kinds_of(fresh.db()), c.blocked) << c.business;
    }
}

TEST_F(OpeningImport, TheFileAsAWholeIsRefusedBeforeAnyRowIsRead) {
    struct Case {
        OpeningKind kind;
        std::string content;
        std::string error;
    };
    // The size limit is 5 × 1024 × 1024 = 5242880 bytes, and the second case is one byte over. Its
    // content is no workbook at all, yet the answer is about size, so the length is checked before
    // parsing. A missing required column and a column the kind does not know both refuse the file;
    // an unknown one is not silently skipped.
    const Case cases[] = {
        {OpeningKind::fund, "", "IMPORT_INVALID 请选择要导入的 .xlsx 文件"},
        {OpeningKind::fund, std::string(5'242'881, 'x'), "IMPORT_TOO_LARGE 文件超过 5MB 上限，请分批导入"},
        {OpeningKind::receivable, workbook({{"客户编码", "金额（元）"}}), "IMPORT_INVALID 缺少必填列「业务日期」"},
        {OpeningKind::payable, workbook({{"供应商编码", "金额（元）", "业务日期", "备注"}}),
         "IMPORT_INVALID 表头「备注」不是可导入的列；可用列：供应商编码、金额（元）、业务日期、到期日期"},
        {OpeningKind::stock, workbook({{"仓库编码", "商品编码", "数量"}}), "IMPORT_INVALID 缺少必填列「成本单价（元）」"},
    };
    const Rows before = written();
    for (const Case& c : cases) {
        EXPECT_EQ(app_error_of([&] { import_opening(db(), c.kind, c.content, "t.xlsx", backups()); }), c.error);
    }
    SheetCells many{{"账户编码", "期初余额（元）"}};
    // 5001 rows are one more than allowed. Every row after the first also repeats CASH, but the
    // answer is the row limit and not thousands of duplicate errors.
    for (int i = 0; i < 5001; ++i) many.push_back({"CASH", "1"});
    EXPECT_EQ(app_error_of([&] { run(OpeningKind::fund, many); }),
              "IMPORT_TOO_LARGE 单次最多导入 5000 行，请分批导入");
    EXPECT_EQ(written(), before);
    EXPECT_EQ(backup_count(), 0u);
}

TEST_F(OpeningImport, ABackupThatCannotBeMadeStopsTheImportBeforeAnythingIsWritten) {
    // A plain file stands where the backup folder should be, so the folder cannot be made. The
    // sheet itself is valid, which leaves the backup as the only reason to stop.
    std::ofstream(dir.path() / "not-a-dir") << "x";
    const Rows before = written();
    const std::string error = app_error_of([&] {
        import_opening(db(), OpeningKind::receivable,
                       workbook({{"客户编码", "金额（元）", "业务日期"}, {"C1", "1", "2024-01-31"}}), "t.xlsx",
                       dir.path() / "not-a-dir");
    });
    // The message goes on with text that depends on the temporary folder, so only its fixed
    // beginning is compared.
    EXPECT_TRUE(error.starts_with("BACKUP_DIR_UNWRITABLE 导入前自动备份失败，已中止：备份目录不可写：")) << error;
    EXPECT_EQ(written(), before);
}

}  // namespace

// Another program holds the database past the busy wait: the write never begins, and the
// backup made for it does not stay behind; nothing is written and the kind stays open.
TEST_F(OpeningImport, AnImportWhoseWriteCannotBeginLeavesNoBackupBehind) {
    const SheetCells sheet{{"账户编码", "期初余额（元）"}, {"BANK", "12"}};
    Connection other = open_connection(mdb.path(), OpenMode::read_write);
    // This takes SQLite's write lock but lets others go on reading, so the import can run its
    // checks and copy the database before it fails at its own write.
    exec_sql(other.get(), "BEGIN IMMEDIATE;");
    EXPECT_FALSE(app_error_of([&] { run(OpeningKind::fund, sheet); }).empty());
    // The lock must go before the second import below, which would otherwise wait and fail in the
    // same way.
    exec_sql(other.get(), "ROLLBACK;");
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_TRUE(import_audits().empty());
    EXPECT_EQ(mdb.query_int("SELECT opening_cents FROM fund_account WHERE code = 'BANK';"), 999);

    // The same sheet now goes in, which shows that the failed attempt did not use up the one
    // import the fund kind allows.
    const OpeningReport report = run(OpeningKind::fund, sheet);
    ASSERT_TRUE(report.errors.empty());
    EXPECT_EQ(backup_count(), 1u);
    EXPECT_EQ(mdb.query_int("SELECT opening_cents FROM fund_account WHERE code = 'BANK';"), 1200);
}

// What a row names and another user changes after the import's checks, just before its
// write begins: the write checks every row again in its own
// transaction and answers the row's own error, writing nothing (no balance, entry,
// document or audit row), where it used to count a fund row it did not write and to end
// a stock import with the document engine's bare refusal. The cases run in turn on one
// database, each changing a record the others do not name.
TEST_F(OpeningImport, ARowWhoseRecordChangedBetweenTheChecksAndTheWriteGetsItsRowErrorAndNothingIsWritten) {
    struct Case {
        OpeningKind kind;
        SheetCells cells;
        const char* meanwhile;
        Rows errors;
    };
    const SheetCells fund_header{{"账户编码", "期初余额（元）"}};
    const SheetCells partner_header{{"客户编码", "金额（元）", "业务日期"}};
    // In the first case CASH is still good and comes first, yet it must not be written when BANK
    // fails. The second renames the account instead of deleting it, so the later check has to look
    // the code up again and not rely on a record found before. The fourth uses B001 because the
    // third has disabled A001; changing the order or the codes can make a case fail on an earlier
    // one's change.
    const Case cases[] = {
        {OpeningKind::fund, with_rows(fund_header, {{"CASH", "1"}, {"BANK", "2"}}),
         "UPDATE fund_account SET is_deleted = 1 WHERE code = 'BANK';", {"3|账户编码|资金账户不存在或已删除：BANK"}},
        {OpeningKind::fund, with_rows(fund_header, {{"CASH", "2"}}),
         "UPDATE fund_account SET code = 'CASH2' WHERE code = 'CASH';", {"2|账户编码|资金账户不存在或已删除：CASH"}},
        {OpeningKind::stock, with_rows(kStockHeader, {{"MAIN", "B001", "1", "1"}, {"MAIN", "A001", "2", "3"}}),
         "UPDATE item SET status = 0 WHERE code = 'A001';", {"3|商品编码|商品不存在或已停用：A001"}},
        {OpeningKind::stock, with_rows(kStockHeader, {{"W2", "B001", "2", "3"}}),
         "UPDATE warehouse SET status = 0 WHERE code = 'W2';", {"2|仓库编码|仓库不存在或已停用：W2"}},
        {OpeningKind::receivable, with_rows(partner_header, {{"C1", "10", "2025-01-01"}}),
         "UPDATE customer SET is_deleted = 1 WHERE code = 'C1';", {"2|客户编码|客户不存在或已删除：C1"}},
    };
    // Balances are read without their codes because the second case renames CASH, which would make
    // written() differ although no amount changed.
    const auto balances = [&] { return sql_rows(db(), "SELECT opening_cents FROM fund_account ORDER BY id;"); };
    const auto counts = [&] {
        Rows all = written();
        // Keeps just the six counts at the end of written() and leaves out the fund rows with
        // their codes.
        return Rows(all.end() - 6, all.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        const Rows balances_before = balances();
        const Rows counts_before = counts();
        // Shows that the hook really ran. Without it, a hook that was no longer called would be
        // harder to tell from a write that skipped its second check.
        bool changed = false;
        set_import_write_hook([&] {
            sql_write(db(), c.meanwhile);
            changed = true;
        });
        const OpeningReport report = run(c.kind, c.cells);
        // The hook outlives the call and refers to variables of this loop, so it is cleared before
        // they go away and before another import could run it.
        set_import_write_hook({});
        EXPECT_TRUE(changed);
        EXPECT_EQ(errors_of(report), c.errors);
        expect_nothing_written(report);
        EXPECT_EQ(balances(), balances_before);
        EXPECT_EQ(counts(), counts_before);
        // The cases share one database, so this also covers the earlier ones: none of them has
        // left an import row behind.
        EXPECT_TRUE(import_audits().empty());
        EXPECT_TRUE(blocked_kinds().empty());
    }
}
