// The rules the latest schema enforces by itself: triggers, checks, partial unique
// indexes and foreign keys, as a caller of Db sees them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <ostream>
#include <string>

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

// One row of the table below, and the whole input of one test: setup builds the rows a rule needs,
// statement is tried against them, and refusal decides how the outcome is judged. The members
// point at string literals, so copies of a case stay valid for the whole run.
struct RuleCase {
    // Serves twice: PrintTo shows it as the parameter's value, and the name generator at the end
    // turns it into the test name, so it has to differ from the others in more than punctuation.
    const char* rule;
    const char* setup;      // run first, must succeed
    const char* statement;  // the one statement under test
    // A text that begins with "SQL 执行失败: " is compared as the whole message; other text only has
    // to occur somewhere in it.
    const char* refusal;    // "" when the statement must succeed, else the expected error text
};

// Two items, because the barcode cases need a second row to collide with: one UPDATE without WHERE
// gives both the same barcode. The ids are written out so that later statements can name item 1
// and item 2.
constexpr const char* kItems =
    "INSERT INTO item (id, code, name, created_at, updated_at) VALUES "
    "(1, 'A1', 'a', '', ''), (2, 'A2', 'b', '', '');";
// Starts from a balance that is not negative, so the row gets past the insert and the case then
// exercises the rule on UPDATE by setting amount_cents from 100 to -1.
constexpr const char* kBalance =
    "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A1', 'a', '', '');"
    "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
    "VALUES (1, 1, 10000, 100, '');";
// The settlement points at account 2. The same setup serves three cases: marking account 2 deleted
// is refused, setting its status to 0 is accepted, and marking account 1, which the settlement
// does not use, is accepted.
constexpr const char* kReferencedAccount =
    "INSERT INTO fund_account (id, code, name, kind, created_at, updated_at) "
    "VALUES (2, 'BANK1', '工行', 'BANK', '', '');"
    "INSERT INTO settlement (settle_no, direction, partner_key, partner_name, amount_cents, "
    "settled_on, created_at, account_id) VALUES ('SK-1', 1, 'T:x', 'x', 100, '2025-01-01', '', 2);";
// Fixes the header's id at 1 so that line cases can attach to it with doc_id 1, or miss it on
// purpose with doc_id 9. Warehouse 1 is used without being inserted here. No request_id is given,
// which the case of two documents without one depends on.
constexpr const char* kDocument =
    "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A1', 'a', '', '');"
    "INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at) "
    "VALUES (1, 'D1', 'SAL_OUT', '2025-01-01', 1, 'DRAFT', '');";
// Occupies the pair doc_line_id 1 and biz_type 'SAL_OUT'. Repeating that pair is refused, while
// 'SAL_OUT_REVERSE' on the same line is a different pair and goes in.
constexpr const char* kLedgerRow =
    "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A1', 'a', '', '');"
    "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, "
    "amount_cents, created_at) VALUES (1, 1, 'SAL_OUT', '', 1, 1, -10000, -100, '');";
// The fixed id 1 is what the font size cases put into template_id, so that only the size can
// decide their outcome.
constexpr const char* kTemplate =
    "INSERT INTO print_template (id, code, name, target_type, target_key, created_at, updated_at) "
    "VALUES (1, 'T1', 't', 'DOC', 'SAL_OUT', '', '');";

// Many rules come as a pair, one statement just inside the limit and one just outside, so a
// constraint that is too strict fails as well as one that is too loose. For the header text,
// hex(zeroblob(501)) gives 1002 zeros, and replacing each '00' with one character leaves 501, one
// over the limit. Texts such as "qty <> 0 OR amount_cents <> 0" quote the constraint's own
// expression, so rewording it in the schema means changing the case too.
const RuleCase kCases[] = {
    {"negative balance insert", kItems,
     "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
     "VALUES (1, 1, -1, 0, '');",
     "SQL 执行失败: 结存数量和金额不能为负"},
    {"negative balance update", kBalance, "UPDATE stock_balance SET amount_cents = -1;",
     "SQL 执行失败: 结存数量和金额不能为负"},
    {"negative balance without the setting",
     "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A1', 'a', '', '');"
     "DELETE FROM app_setting WHERE key = 'allow_negative_stock';",
     "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
     "VALUES (1, 1, -1, -1, '');",
     "SQL 执行失败: 结存数量和金额不能为负"},
    {"negative balance allowed by the setting",
     "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A1', 'a', '', '');"
     "UPDATE app_setting SET value = '1' WHERE key = 'allow_negative_stock';",
     "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
     "VALUES (1, 1, -10000, -100, '');",
     ""},
    {"negative balance with a setting other than exactly '1'",
     "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A1', 'a', '', '');"
     "UPDATE app_setting SET value = 'true' WHERE key = 'allow_negative_stock';",
     "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
     "VALUES (1, 1, -1, 0, '');",
     "SQL 执行失败: 结存数量和金额不能为负"},
    {"deleting a referenced fund account", kReferencedAccount,
     "UPDATE fund_account SET is_deleted = 1 WHERE id = 2;",
     "SQL 执行失败: 账户已被收付款单引用，只能停用"},
    {"disabling a referenced fund account", kReferencedAccount,
     "UPDATE fund_account SET status = 0 WHERE id = 2;", ""},
    {"deleting an unreferenced fund account", kReferencedAccount,
     "UPDATE fund_account SET is_deleted = 1 WHERE id = 1;", ""},
    {"ledger row of goods without value", kItems,
     "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
     "qty, amount_cents, created_at) VALUES (1, 1, 'SAL_OUT', '', 1, 1, -10000, 0, '');",
     ""},
    {"ledger row moving neither quantity nor value", kItems,
     "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
     "qty, amount_cents, created_at) VALUES (1, 1, 'CST_ADJ', '', 1, 1, 0, 0, '');",
     "CHECK constraint failed: qty <> 0 OR amount_cents <> 0"},
    {"ledger row without quantity", kItems,
     "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
     "qty, amount_cents, created_at) VALUES (1, 1, 'CST_ADJ', '', 1, 1, 0, 100, '');",
     ""},
    {"second ledger row of one line and type", kLedgerRow,
     "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
     "qty, amount_cents, created_at) VALUES (1, 1, 'SAL_OUT', '', 1, 1, -10000, -100, '');",
     "UNIQUE constraint failed: stock_ledger.doc_line_id, stock_ledger.biz_type"},
    {"reversal row of the same line", kLedgerRow,
     "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
     "qty, amount_cents, created_at) VALUES (1, 1, 'SAL_OUT_REVERSE', '', 1, 1, 10000, 100, '');",
     ""},
    {"line with negative price", kDocument,
     "INSERT INTO doc_line (doc_id, line_no, item_id, qty, price_cents, amount_cents) "
     "VALUES (1, 1, 1, 10000, -1, 0);",
     "CHECK constraint failed: price_cents >= 0"},
    {"line with zero quantity", kDocument,
     "INSERT INTO doc_line (doc_id, line_no, item_id, qty, price_cents, amount_cents) "
     "VALUES (1, 1, 1, 0, 0, 0);",
     ""},
    {"line of a missing document", kDocument,
     "INSERT INTO doc_line (doc_id, line_no, item_id, qty, price_cents, amount_cents) "
     "VALUES (9, 1, 1, 0, 0, 0);",
     "FOREIGN KEY constraint failed"},
    {"two documents without request id", kDocument,
     "INSERT INTO doc_header (doc_no, doc_type, doc_date, warehouse_id, status, created_at) "
     "VALUES ('D2', 'SAL_OUT', '2025-01-01', 1, 'DRAFT', '');",
     ""},
    {"two documents with one request id",
     "INSERT INTO doc_header (doc_no, doc_type, doc_date, warehouse_id, status, created_at, "
     "request_id) VALUES ('D1', 'SAL_OUT', '2025-01-01', 1, 'DRAFT', '', 'r-1');",
     "INSERT INTO doc_header (doc_no, doc_type, doc_date, warehouse_id, status, created_at, "
     "request_id) VALUES ('D2', 'SAL_OUT', '2025-01-01', 1, 'DRAFT', '', 'r-1');",
     "UNIQUE constraint failed: doc_header.request_id"},
    {"document with an unknown status", "",
     "INSERT INTO doc_header (doc_no, doc_type, doc_date, warehouse_id, status, created_at) "
     "VALUES ('D1', 'SAL_OUT', '2025-01-01', 1, 'OPEN', '');",
     "CHECK constraint failed"},
    {"two opening entries without document",
     "INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_name, partner_key, "
     "biz_date, amount_cents, created_at, opening) VALUES (0, '', 'OPENING', 1, 'x', 'T:x', "
     "'2025-01-01', 100, '', 1);",
     "INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_name, partner_key, "
     "biz_date, amount_cents, created_at, opening) VALUES (0, '', 'OPENING', 1, 'y', 'T:y', "
     "'2025-01-01', 200, '', 1);",
     ""},
    {"two entries of one document",
     "INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_name, partner_key, "
     "biz_date, amount_cents, created_at) VALUES (5, 'D5', 'SAL_OUT', 1, 'x', 'T:x', "
     "'2025-01-01', 100, '');",
     "INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_name, partner_key, "
     "biz_date, amount_cents, created_at) VALUES (5, 'D5', 'SAL_OUT', 1, 'x', 'T:x', "
     "'2025-01-01', 100, '');",
     "UNIQUE constraint failed: ar_ap_entry.doc_id"},
    {"custom paper without size", "",
     "INSERT INTO print_template (code, name, target_type, target_key, page_size, created_at, "
     "updated_at) VALUES ('T1', 't', 'DOC', 'SAL_OUT', 'CUSTOM', '', '');",
     "CHECK constraint failed"},
    {"A5 paper without size", "",
     "INSERT INTO print_template (code, name, target_type, target_key, page_size, created_at, "
     "updated_at) VALUES ('T1', 't', 'DOC', 'SAL_OUT', 'A5', '', '');",
     ""},
    {"header text over 500 characters", "",
     "INSERT INTO print_template (code, name, target_type, target_key, header_text, created_at, "
     "updated_at) VALUES ('T1', 't', 'DOC', 'SAL_OUT', replace(hex(zeroblob(501)), '00', '字'), '', '');",
     "CHECK constraint failed"},
    {"second live default template of a target",
     "INSERT INTO print_template (code, name, target_type, target_key, is_default, created_at, "
     "updated_at) VALUES ('T1', 't', 'DOC', 'SAL_OUT', 1, '', '');",
     "INSERT INTO print_template (code, name, target_type, target_key, is_default, created_at, "
     "updated_at) VALUES ('T2', 't', 'DOC', 'SAL_OUT', 1, '', '');",
     "UNIQUE constraint failed"},
    {"new default after the old one was deleted",
     "INSERT INTO print_template (code, name, target_type, target_key, is_default, is_deleted, "
     "created_at, updated_at) VALUES ('T1', 't', 'DOC', 'SAL_OUT', 1, 1, '', '');",
     "INSERT INTO print_template (code, name, target_type, target_key, is_default, created_at, "
     "updated_at) VALUES ('T2', 't', 'DOC', 'SAL_OUT', 1, '', '');",
     ""},
    {"template column font size 5", kTemplate,
     "INSERT INTO print_template_column (template_id, column_key, position, font_size_pt) "
     "VALUES (1, 'qty', 1, 5);",
     "CHECK constraint failed"},
    {"template column font size 0 and 6", kTemplate,
     "INSERT INTO print_template_column (template_id, column_key, position, font_size_pt) "
     "VALUES (1, 'qty', 1, 0), (1, 'name', 2, 6);",
     ""},
    {"partner with no role", "",
     "INSERT INTO partner (code, name, is_customer, is_supplier, created_at, updated_at) "
     "VALUES ('P1', 'p', 0, 0, '', '');",
     "CHECK constraint failed"},
    {"unit with five decimals", "", "UPDATE unit SET qty_decimals = 5 WHERE id = 1;",
     "CHECK constraint failed: qty_decimals BETWEEN 0 AND 4"},
    {"permission of a missing role", "",
     "INSERT INTO app_role_permission (role_id, permission) VALUES (99, 'item.read');",
     "FOREIGN KEY constraint failed"},
    {"session of a missing user", "",
     "INSERT INTO app_session (token_hash, user_id, csrf, created_at, last_seen_at, expires_at) "
     "VALUES ('h', 99, 'c', '', '', '');",
     "FOREIGN KEY constraint failed"},
    {"item code of a deleted item",
     "INSERT INTO item (code, name, is_deleted, created_at, updated_at) VALUES ('A1', 'a', 1, '', '');",
     "INSERT INTO item (code, name, created_at, updated_at) VALUES ('A1', 'b', '', '');",
     "UNIQUE constraint failed: item.code"},
    {"user name taken", "",
     "INSERT INTO app_user (username, role_id, created_at, updated_at) VALUES ('admin', 2, '', '');",
     "UNIQUE constraint failed: app_user.username"},
    {"many items without barcode", kItems, "UPDATE item SET barcode = '';", ""},
    {"one barcode on two items", kItems, "UPDATE item SET barcode = '690';",
     "UNIQUE constraint failed: item.barcode"},
    {"several barcodes of one item", kItems,
     "INSERT INTO item_barcode (item_id, barcode, created_at) VALUES (1, 'x1', ''), (1, 'x2', '');",
     ""},
    {"one barcode row for two items", kItems,
     "INSERT INTO item_barcode (item_id, barcode, created_at) VALUES (1, 'x1', ''), (2, 'x1', '');",
     "UNIQUE constraint failed: item_barcode.barcode"},
    {"two live sibling categories of one name",
     "INSERT INTO item_category (parent_id, name, path, created_at, updated_at) "
     "VALUES (0, '饮料', '/1/', '', '');",
     "INSERT INTO item_category (parent_id, name, path, created_at, updated_at) "
     "VALUES (0, '饮料', '/2/', '', '');",
     "UNIQUE constraint failed"},
    {"name of a deleted sibling category",
     "INSERT INTO item_category (parent_id, name, path, is_deleted, created_at, updated_at) "
     "VALUES (0, '饮料', '/1/', 1, '', '');",
     "INSERT INTO item_category (parent_id, name, path, created_at, updated_at) "
     "VALUES (0, '饮料', '/2/', '', '');",
     ""},
    {"fund account of an unknown kind", "",
     "INSERT INTO fund_account (code, name, kind, created_at, updated_at) "
     "VALUES ('X', 'x', 'CARD', '', '');",
     "CHECK constraint failed"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RuleCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.rule; }

// Thrown to leave Db::write without a commit. It is unrelated to AppError, so it cannot be
// mistaken for a refusal by the database.
struct Rollback {};

// Holds one migrated database for the whole suite. GoogleTest builds a new fixture object for each
// case, so what the cases share has to be static.
class SchemaRules : public ::testing::TestWithParam<RuleCase> {
protected:
    // Runs once, before the first case. The order matters: the directory must exist before the
    // database file is opened in it, and the tables must exist before a case inserts into them.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        db_ = new Db(dir_->path() / "app.db", 1);
        migrate(*db_);
    }
    // Reverse order of the setup: the database goes first because its file lives inside the
    // directory.
    static void TearDownTestSuite() {
        delete db_;
        delete dir_;
    }

    static test::TempDir* dir_;
    static Db* db_;
};

// Static members that are not inline need a definition outside the class; both stay null until
// SetUpTestSuite fills them.
test::TempDir* SchemaRules::dir_ = nullptr;
Db* SchemaRules::db_ = nullptr;

TEST_P(SchemaRules, RefusesOrAcceptsTheStatement) {
    const RuleCase& c = GetParam();
    // Each case runs in a transaction that is rolled back, so the cases share one database.
    try {
        // The test relies on write rolling back when the callable throws and passing the exception
        // on. Since nothing is committed, a constraint that SQLite defers until commit would not
        // show up here.
        db_->write([&](sqlite3* conn) {
            // Stands outside the inner try, so an error thrown by the setup is not taken for the
            // expected refusal: it passes the Rollback handler as well and fails the test.
            exec_sql(conn, c.setup);
            // Stays empty when the statement succeeds, which is how the checks below tell
            // acceptance from refusal.
            std::string error;
            try {
                // Through Stmt, as the program's own writes go.
                Stmt(conn, c.statement).run();
            } catch (const AppError& e) {
                // The code has to match as well as the text. Being an EXPECT, it lets the message
                // still be recorded and compared when the code differs.
                EXPECT_EQ(e.code, "DB_STEP");
                error = e.what();
            }
            // Converted to std::string because comparing const char* values would compare
            // addresses.
            if (std::string(c.refusal).empty()) {
                // Acceptance means that no error was raised; the resulting rows are not read back.
                // If the statement fails, the output shows its message.
                EXPECT_EQ(error, "") << c.rule;
            } else if (std::string(c.refusal).starts_with("SQL 执行失败: ")) {
                // A statement that wrongly succeeds fails here too, since the empty error differs
                // from the expected text.
                EXPECT_EQ(error, c.refusal) << c.rule;
            } else {
                // Part of the message is enough because SQLite's text is embedded in a longer one.
                // An empty error contains no refusal text, so a statement that wrongly succeeds is
                // caught.
                EXPECT_NE(error.find(c.refusal), std::string::npos)
                    << c.rule << ": got \"" << error << "\"";
            }
            // Reached after failed EXPECTs too, since they do not leave the lambda. An ASSERT
            // above would return early and skip this throw, and with it the rollback, leaving rows
            // behind for later cases.
            throw Rollback{};
        });
    } catch (const Rollback&) {
    }
}

// Makes one test per row, named like
// LatestSchema/SchemaRules.RefusesOrAcceptsTheStatement/negative_balance_insert, so a single rule
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(LatestSchema, SchemaRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // requires unique names, so two rules that differ only in punctuation
                             // would clash.
                             std::string name;
                             for (const char* p = info.param.rule; *p; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values. Each other byte becomes one underscore: "exactly
                                 // '1'" turns into "exactly__1_".
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace vantri
