// The schema that a new database ends with, written out by hand from the table
// definitions and compared with what the migrations build.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/migration_step.h"
#include "core/db/stmt.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

// One line per column in physical order: name, declared type, not null, default
// ("-" for none), position in the primary key, hidden.
constexpr std::string_view kTables = R"(
table item
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
spec TEXT 1 '' 0 0
unit TEXT 1 '件' 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
unit_id INTEGER 1 0 0 0
category_id INTEGER 1 0 0 0
tax_rate_bp INTEGER 1 0 0 0
barcode TEXT 1 '' 0 0

table warehouse
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
is_default INTEGER 1 0 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0

table unit
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
qty_decimals INTEGER 1 0 0 0

table supplier
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
contact TEXT 1 '' 0 0
phone TEXT 1 '' 0 0
address TEXT 1 '' 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
tax_no TEXT 1 '' 0 0

table customer
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
contact TEXT 1 '' 0 0
phone TEXT 1 '' 0 0
address TEXT 1 '' 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
tax_no TEXT 1 '' 0 0
credit_limit_cents INTEGER 1 0 0 0

table employee
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
phone TEXT 1 '' 0 0
department TEXT 1 '' 0 0
position TEXT 1 '' 0 0
user_id INTEGER 1 0 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0

table fund_account
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
kind TEXT 1 - 0 0
account_no TEXT 1 '' 0 0
bank_name TEXT 1 '' 0 0
opening_cents INTEGER 1 0 0 0
sort_order INTEGER 1 0 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0

table item_category
id INTEGER 0 - 1 0
parent_id INTEGER 1 0 0 0
name TEXT 1 - 0 0
path TEXT 1 - 0 0
sort_order INTEGER 1 0 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0

table item_barcode
id INTEGER 0 - 1 0
item_id INTEGER 1 - 0 0
barcode TEXT 1 - 0 0
is_primary INTEGER 1 1 0 0
created_at TEXT 1 - 0 0

table partner
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
contact TEXT 1 '' 0 0
phone TEXT 1 '' 0 0
address TEXT 1 '' 0 0
tax_no TEXT 1 '' 0 0
is_customer INTEGER 1 0 0 0
is_supplier INTEGER 1 0 0 0
credit_limit_cents INTEGER 1 0 0 0
credit_days INTEGER 1 0 0 0
merged_into INTEGER 1 0 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
origin TEXT 1 'MANUAL' 0 0

table partner_legacy_map
side TEXT 1 - 1 0
legacy_id INTEGER 1 - 2 0
partner_id INTEGER 1 - 0 0
legacy_code TEXT 1 '' 0 0
partner_code TEXT 1 '' 0 0
created_at TEXT 1 - 0 0

table partner_merge_log
id INTEGER 0 - 1 0
target_partner_id INTEGER 1 - 0 0
target_code TEXT 1 '' 0 0
target_name TEXT 1 '' 0 0
target_is_customer INTEGER 1 0 0 0
target_is_supplier INTEGER 1 0 0 0
target_snapshot TEXT 1 '{}' 0 0
source_ids TEXT 1 '[]' 0 0
sources_snapshot TEXT 1 '[]' 0 0
moved_maps TEXT 1 '[]' 0 0
source_keys TEXT 1 '[]' 0 0
ledger_mark INTEGER 1 0 0 0
settlement_mark INTEGER 1 0 0 0
actor TEXT 1 - 0 0
created_at TEXT 1 - 0 0
can_undo INTEGER 1 1 0 0
undo_reason TEXT 1 '' 0 0
undone_at TEXT 1 '' 0 0
undone_by TEXT 1 '' 0 0

table app_role
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
is_builtin INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
updated_at TEXT 1 - 0 0

table app_role_permission
role_id INTEGER 1 - 1 0
permission TEXT 1 - 2 0

table app_user
id INTEGER 0 - 1 0
username TEXT 1 - 0 0
display_name TEXT 1 '' 0 0
role_id INTEGER 1 - 0 0
password_hash TEXT 1 '' 0 0
status INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
must_change_password INTEGER 1 0 0 0
failed_count INTEGER 1 0 0 0
locked_until TEXT 1 '' 0 0

table app_session
token_hash TEXT 0 - 1 0
user_id INTEGER 1 - 0 0
csrf TEXT 1 - 0 0
created_at TEXT 1 - 0 0
last_seen_at TEXT 1 - 0 0
expires_at TEXT 1 - 0 0

table local_remember_token
id INTEGER 0 - 1 0
token_hash TEXT 1 - 0 0
issued_at TEXT 1 - 0 0
expires_at TEXT 1 - 0 0
last_used_at TEXT 1 - 0 0

table app_setting
key TEXT 0 - 1 0
value TEXT 1 '' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0

table audit_log
id INTEGER 0 - 1 0
at TEXT 1 - 0 0
actor TEXT 1 - 0 0
action TEXT 1 - 0 0
entity TEXT 1 - 0 0
entity_id INTEGER 1 0 0 0
entity_no TEXT 1 '' 0 0
detail TEXT 1 '' 0 0
client_ip TEXT 1 '' 0 0
request_id TEXT 1 '' 0 0

table schema_migration
version INTEGER 0 - 1 0
name TEXT 1 - 0 0
checksum TEXT 1 - 0 0
applied_at TEXT 1 - 0 0

table doc_header
id INTEGER 0 - 1 0
doc_no TEXT 1 - 0 0
doc_type TEXT 1 - 0 0
doc_date TEXT 1 - 0 0
warehouse_id INTEGER 1 - 0 0
customer TEXT 1 '' 0 0
status TEXT 1 - 0 0
total_qty INTEGER 1 0 0 0
total_amount_cents INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
approved_at TEXT 0 - 0 0
approved_by TEXT 0 - 0 0
partner_id INTEGER 1 0 0 0
target_warehouse_id INTEGER 1 0 0 0
customer_id INTEGER 1 0 0 0
order_status TEXT 1 '' 0 0
biz_category TEXT 1 '' 0 0
salesperson_id INTEGER 1 0 0 0
salesperson_name TEXT 1 '' 0 0
request_id TEXT 1 '' 0 0
version INTEGER 1 0 0 0
remark TEXT 1 '' 0 0
request_digest TEXT 1 '' 0 0

table doc_line
id INTEGER 0 - 1 0
doc_id INTEGER 1 - 0 0
line_no INTEGER 1 - 0 0
item_id INTEGER 1 - 0 0
qty INTEGER 1 - 0 0
price_cents INTEGER 1 - 0 0
amount_cents INTEGER 1 - 0 0
converted_qty INTEGER 1 0 0 0
source_order_line_id INTEGER 1 0 0 0
warehouse_id INTEGER 1 0 0 0
adjust_cents INTEGER 1 0 0 0
adjust_reason TEXT 1 '' 0 0
tax_rate_bp INTEGER 1 0 0 0
price_includes_tax INTEGER 1 0 0 0
net_cents INTEGER 1 0 0 0
tax_cents INTEGER 1 0 0 0
batch_no TEXT 1 '' 0 0
expiry_date TEXT 1 '' 0 0
book_qty INTEGER 0 - 0 0
adjust_origin_unknown INTEGER 1 0 0 0

table stock_ledger
id INTEGER 0 - 1 0
doc_id INTEGER 1 - 0 0
doc_line_id INTEGER 1 - 0 0
biz_type TEXT 1 - 0 0
biz_time TEXT 1 - 0 0
warehouse_id INTEGER 1 - 0 0
item_id INTEGER 1 - 0 0
qty INTEGER 1 - 0 0
amount_cents INTEGER 1 - 0 0
created_at TEXT 1 - 0 0
batch_no TEXT 1 '' 0 0
expiry_date TEXT 1 '' 0 0
cost_diff_cents INTEGER 0 - 0 0

table stock_balance
warehouse_id INTEGER 1 - 1 0
item_id INTEGER 1 - 2 0
qty INTEGER 1 0 0 0
amount_cents INTEGER 1 0 0 0
updated_at TEXT 1 - 0 0

table doc_seq
doc_type TEXT 1 - 1 0
period_key TEXT 1 - 2 0
next_val INTEGER 1 - 0 0

table ar_ap_entry
id INTEGER 0 - 1 0
doc_id INTEGER 1 - 0 0
doc_no TEXT 1 - 0 0
doc_type TEXT 1 - 0 0
direction INTEGER 1 - 0 0
partner_id INTEGER 1 0 0 0
partner_name TEXT 1 - 0 0
partner_key TEXT 1 - 0 0
biz_date TEXT 1 - 0 0
due_date TEXT 1 '' 0 0
amount_cents INTEGER 1 - 0 0
settled_cents INTEGER 1 0 0 0
status TEXT 1 'OPEN' 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
opening INTEGER 1 0 0 0

table ar_ap_open_total
direction INTEGER 1 - 1 0
partner_key TEXT 1 - 2 0
dated INTEGER 1 - 3 0
odd_due TEXT 1 - 4 0
entries INTEGER 1 - 0 0
outstanding_cents INTEGER 1 - 0 0
overflowed INTEGER 1 - 0 0

table settlement
id INTEGER 0 - 1 0
settle_no TEXT 1 - 0 0
direction INTEGER 1 - 0 0
partner_key TEXT 1 - 0 0
partner_name TEXT 1 - 0 0
amount_cents INTEGER 1 - 0 0
settled_on TEXT 1 - 0 0
reverses_id INTEGER 1 0 0 0
note TEXT 1 '' 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
account_id INTEGER 1 0 0 0
method TEXT 1 '' 0 0
operator TEXT 1 '' 0 0
request_id TEXT 1 '' 0 0
request_digest TEXT 1 '' 0 0
unallocated_cents INTEGER 1 0 0 0

table settlement_allocation
id INTEGER 0 - 1 0
settlement_id INTEGER 1 - 0 0
entry_id INTEGER 1 - 0 0
amount_cents INTEGER 1 - 0 0
created_at TEXT 1 - 0 0

table print_template
id INTEGER 0 - 1 0
code TEXT 1 - 0 0
name TEXT 1 - 0 0
target_type TEXT 1 - 0 0
target_key TEXT 1 - 0 0
page_size TEXT 1 'A4' 0 0
orientation TEXT 1 'PORTRAIT' 0 0
paper_width_mm INTEGER 1 0 0 0
paper_height_mm INTEGER 1 0 0 0
margin_mm INTEGER 1 12 0 0
font_size_pt INTEGER 1 10 0 0
header_text TEXT 1 '' 0 0
footer_text TEXT 1 '' 0 0
show_page_no INTEGER 1 1 0 0
is_default INTEGER 1 0 0 0
status INTEGER 1 1 0 0
version INTEGER 1 1 0 0
is_deleted INTEGER 1 0 0 0
created_at TEXT 1 - 0 0
created_by TEXT 1 'system' 0 0
updated_at TEXT 1 - 0 0
updated_by TEXT 1 'system' 0 0
paper_kind TEXT 1 'SHEET' 0 0
scale_mode TEXT 1 'FIT_WIDTH' 0 0

table print_template_column
id INTEGER 0 - 1 0
template_id INTEGER 1 - 0 0
column_key TEXT 1 - 0 0
position INTEGER 1 - 0 0
visible INTEGER 1 1 0 0
width_mm INTEGER 1 0 0 0
align TEXT 1 'LEFT' 0 0
font_size_pt INTEGER 1 0 0 0
bold INTEGER 1 0 0 0

table request_journal
request_id TEXT 0 - 1 0
user_id INTEGER 1 - 0 0
digest TEXT 1 - 0 0
method TEXT 1 - 0 0
path TEXT 1 - 0 0
status INTEGER 0 - 0 0
answer TEXT 0 - 0 0
created_at TEXT 1 - 0 0
undone_backup TEXT 0 - 0 0
undone_at TEXT 0 - 0 0

table request_journal_clock
id INTEGER 0 - 1 0
trusted_at TEXT 1 - 0 0
wall_at TEXT 0 - 0 0
behind_since TEXT 0 - 0 0
)";

// Every index made by CREATE INDEX: name, table, unique or not, key columns, and the
// WHERE of a partial index.
constexpr std::string_view kIndexes = R"(
idx_app_session_expires ON app_session (expires_at)
idx_app_session_user ON app_session (user_id)
idx_ar_ap_biz_date ON ar_ap_entry (biz_date)
idx_ar_ap_open_due ON ar_ap_entry (due_date, direction, partner_key, biz_date, partner_name, amount_cents, settled_cents) WHERE status IN ('OPEN', 'PARTIAL')
idx_ar_ap_open_key ON ar_ap_entry (direction, partner_key, biz_date, due_date, partner_name, amount_cents, settled_cents) WHERE status IN ('OPEN', 'PARTIAL')
idx_ar_ap_open_partner ON ar_ap_entry (partner_id, direction, status, amount_cents, settled_cents) WHERE status IN ('OPEN', 'PARTIAL')
idx_ar_ap_opening ON ar_ap_entry (opening) WHERE opening = 1
idx_ar_ap_partner ON ar_ap_entry (partner_key, direction, status)
idx_audit_at ON audit_log (at)
idx_audit_entity ON audit_log (entity, entity_id)
idx_customer_name ON customer (name)
idx_customer_tax_no ON customer (tax_no) WHERE tax_no <> ''
idx_doc_header_salesperson ON doc_header (salesperson_id, doc_date)
idx_doc_header_type_date ON doc_header (doc_type, doc_date DESC, id DESC)
idx_doc_header_type_status ON doc_header (doc_type, status)
idx_doc_header_warehouse ON doc_header (warehouse_id, doc_date)
idx_doc_line_item ON doc_line (item_id)
idx_doc_line_origin_unknown ON doc_line (item_id, warehouse_id) WHERE adjust_origin_unknown <> 0
idx_doc_line_source_order ON doc_line (source_order_line_id)
idx_fund_account_sort ON fund_account (sort_order, id)
idx_item_barcode_item ON item_barcode (item_id)
idx_item_category_path ON item_category (path)
idx_partner_legacy_partner ON partner_legacy_map (partner_id)
idx_partner_merge_created ON partner_merge_log (created_at)
idx_partner_merge_target ON partner_merge_log (target_partner_id)
idx_partner_name ON partner (name)
idx_partner_tax_no ON partner (tax_no) WHERE tax_no <> ''
idx_print_template_target ON print_template (target_type, target_key)
idx_request_journal_created ON request_journal (created_at)
idx_request_journal_unkeyed ON request_journal (request_id) WHERE length(digest) = 64
idx_settlement_account_date ON settlement (account_id, settled_on, id)
idx_settlement_alloc_entry ON settlement_allocation (entry_id)
idx_settlement_partner ON settlement (partner_key, direction, settled_on)
idx_settlement_settled_on ON settlement (settled_on)
idx_settlement_unallocated ON settlement (partner_key, settled_on) WHERE unallocated_cents <> 0
idx_stock_balance_item ON stock_balance (item_id)
idx_stock_ledger_cost_diff ON stock_ledger (doc_id, item_id, cost_diff_cents) WHERE cost_diff_cents <> 0
idx_stock_ledger_doc ON stock_ledger (doc_id)
idx_stock_ledger_item_wh_time ON stock_ledger (item_id, warehouse_id, biz_time, id)
idx_supplier_tax_no ON supplier (tax_no) WHERE tax_no <> ''
uk_app_role_code UNIQUE ON app_role (code)
uk_app_user_username UNIQUE ON app_user (username)
uk_ar_ap_doc UNIQUE ON ar_ap_entry (doc_id) WHERE doc_id > 0
uk_customer_code UNIQUE ON customer (code)
uk_doc_header_no UNIQUE ON doc_header (doc_no)
uk_doc_header_request UNIQUE ON doc_header (request_id) WHERE request_id <> ''
uk_doc_line_no UNIQUE ON doc_line (doc_id, line_no)
uk_employee_code UNIQUE ON employee (code)
uk_fund_account_code UNIQUE ON fund_account (code)
uk_fund_account_name UNIQUE ON fund_account (name)
uk_item_barcode UNIQUE ON item (barcode) WHERE barcode <> ''
uk_item_barcode_code UNIQUE ON item_barcode (barcode)
uk_item_category_sibling UNIQUE ON item_category (parent_id, name) WHERE is_deleted = 0
uk_item_code UNIQUE ON item (code)
uk_local_remember_token_hash UNIQUE ON local_remember_token (token_hash)
uk_partner_code UNIQUE ON partner (code)
uk_print_template_code UNIQUE ON print_template (code)
uk_print_template_column_key UNIQUE ON print_template_column (template_id, column_key)
uk_print_template_column_pos UNIQUE ON print_template_column (template_id, position)
uk_print_template_default UNIQUE ON print_template (target_type, target_key) WHERE is_default = 1 AND is_deleted = 0
uk_settlement_alloc UNIQUE ON settlement_allocation (settlement_id, entry_id)
uk_settlement_no UNIQUE ON settlement (settle_no)
uk_settlement_request UNIQUE ON settlement (request_id) WHERE request_id <> ''
uk_stock_ledger_doc_line UNIQUE ON stock_ledger (doc_line_id, biz_type)
uk_supplier_code UNIQUE ON supplier (code)
uk_unit_code UNIQUE ON unit (code)
uk_warehouse_code UNIQUE ON warehouse (code)
)";

// Each line reads child_table.column -> parent_table(column), in the exact text that
// OnlyTheDeclaredColumnsAreForeignKeys builds from the database. That test compares ordered
// vectors, so a new line has to go where its query would sort it: by child table, then by column,
// which puts stock_balance.item_id ahead of stock_balance.warehouse_id.
constexpr std::string_view kForeignKeys = R"(
app_role_permission.role_id -> app_role(id)
app_session.user_id -> app_user(id)
app_user.role_id -> app_role(id)
doc_header.warehouse_id -> warehouse(id)
doc_line.doc_id -> doc_header(id)
doc_line.item_id -> item(id)
item_barcode.item_id -> item(id)
print_template_column.template_id -> print_template(id)
stock_balance.item_id -> item(id)
stock_balance.warehouse_id -> warehouse(id)
stock_ledger.item_id -> item(id)
stock_ledger.warehouse_id -> warehouse(id)
)";

// Lines are name ON owner, sorted by trigger name to match the query. Only those two facts are
// compared, not the trigger bodies. ar_ap_open_change has no block in kTables, and SQLite allows a
// trigger on a table or a view, so the first entry expects a view of that name.
constexpr std::string_view kTriggers = R"(
ar_ap_open_change_apply ON ar_ap_open_change
ar_ap_open_total_delete ON ar_ap_entry
ar_ap_open_total_insert ON ar_ap_entry
ar_ap_open_total_move ON ar_ap_entry
ar_ap_open_total_update ON ar_ap_entry
settlement_unallocated_insert ON settlement_allocation
settlement_unallocated_new ON settlement
settlement_unallocated_update ON settlement_allocation
settlement_unallocated_void ON ar_ap_entry
trg_fund_account_delete_guard ON fund_account
trg_stock_balance_non_negative_insert ON stock_balance
trg_stock_balance_non_negative_update ON stock_balance
)";

// Gives SQL text a single layout, so that a clause broken over several lines in a migration can
// equal its one-line form in kIndexes. For example "WHERE  status\n  = 1 " becomes "WHERE status =
// 1". Letter case and punctuation stay as they were, and spaces inside quoted strings are
// collapsed as well.
std::string collapse_spaces(const std::string& text) {
    std::string out = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    // After the replacement there is at most one space at either end, so removing one character
    // per side is a full trim. Input made of whitespace alone is " " here and empty after this
    // line, which is why the next line tests for empty again before it calls back().
    if (!out.empty() && out.front() == ' ') out.erase(0, 1);
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Splits one of the raw literals above into its entries, keeping order and duplicates. The
// literals open with a line break straight after R"( and kTables has blank lines between blocks;
// dropping empty lines removes both. A line holding just a space is not empty and would be kept,
// so stray blanks in a literal make a comparison fail.
std::vector<std::string> non_empty_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Runs a query and returns the first column of every row as text, in the order SQLite delivers the
// rows. Further columns are ignored, so callers that need several values join them with || into
// one. A query that can give more than one row needs an ORDER BY, because the results are compared
// as ordered vectors.
std::vector<std::string> column_strings(sqlite3* c, std::string_view sql) {
    std::vector<std::string> rows;
    Stmt stmt(c, sql);
    while (stmt.step()) rows.push_back(stmt.column_text(0));
    return rows;
}

// GoogleTest constructs a new fixture object for each TEST_F, so every test below migrates its own
// database file in its own directory and none can see what another did. The price is one full
// migration run per test.
class FreshSchema : public ::testing::Test {
protected:
    // The database is opened by the member initialiser of db_, before SetUp runs, and the steps
    // are applied here. All tests therefore start from a migrated schema and only read from it.
    void SetUp() override { migrate(db_); }

    // Lends the raw SQLite handle to fn for the length of one db_.read call. Statements built on
    // it belong inside the lambda, as in all the tests here; results that are needed later are
    // copied out through captured variables. An ASSERT_ macro inside the lambda returns from the
    // lambda alone, not from the test.
    template <typename Fn>
    void with_db(Fn fn) {
        db_.read([&](sqlite3* c) { fn(c); });
    }

    // Must stay above db_. Members are initialised in the order of declaration and db_ takes its
    // path from dir_; on destruction the order is reversed, so the database object goes first
    // while the directory object still exists.
    test::TempDir dir_;
    Db db_{dir_ / "app.db", 2};
};

// Parses kTables into one text block per table, rebuilds the same blocks from SQLite's own
// description of the schema, and compares them as strings. Because a block is compared whole, a
// column that is missing, added, moved or declared differently makes that table fail, and the
// message shows both versions.
TEST_F(FreshSchema, TablesHaveTheirColumnsInPhysicalOrder) {
    // The map sorts by table name, byte by byte, which is also how ORDER BY name sorts in SQLite
    // by default. The blocks in kTables may thus stand in any order, while the order of lines
    // within a block counts.
    std::map<std::string, std::string> expected;
    std::string current;
    for (const auto& line : non_empty_lines(kTables)) {
        // A heading is recognised by its first six characters, which substr(6) then cuts off:
        // "table doc_line" gives "doc_line". A column line must not begin with "table ", or it
        // would be read as the start of a new block.
        if (line.starts_with("table ")) {
            current = line.substr(6);
            // Indexing the map is enough to create the entry, so a table whose heading has no
            // column lines under it still counts towards the size and the list of names.
            expected[current];
        } else {
            expected[current] += line + "\n";
        }
    }
    // Checks the hand-written list and not the database. A heading typed twice would merge two
    // blocks into one entry and lower the count. Adding or dropping a table means changing this
    // number together with kTables; a mismatch ends the test before any query runs.
    ASSERT_EQ(expected.size(), 33u);

    with_db([&](sqlite3* c) {
        // SQLite keeps tables of its own, such as sqlite_sequence, under the reserved prefix
        // sqlite_, and these are left out. In LIKE an underscore matches any single character, so
        // it is escaped; the doubled backslashes are C++ escapes for the single one that SQL
        // receives.
        const auto tables = column_strings(
            c, "SELECT name FROM sqlite_master WHERE type = 'table' "
               "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name;");
        std::vector<std::string> expected_names;
        for (const auto& [name, _] : expected) expected_names.push_back(name);
        // This is the check that notices a table nobody listed, since the loop below visits just
        // the expected names. It does not stop the test, so the columns are still compared when
        // the names differ.
        EXPECT_EQ(tables, expected_names);

        for (const auto& [table, columns] : expected) {
            std::string actual;
            // dflt_value is the default as SQL text with its quotes, or NULL when there is none.
            // So DEFAULT '' appears as two quotes and a missing default as "-", which keeps spec
            // and code in item apart. table_xinfo is used because, unlike table_info, it also
            // lists hidden and generated columns. notnull is quoted since it is an SQL keyword.
            Stmt info(c, "SELECT name, type, \"notnull\", coalesce(dflt_value, '-'), pk, hidden "
                         "FROM pragma_table_xinfo(?);");
            info.bind_text(1, table);
            // A table that does not exist yields no rows, so actual stays empty and the comparison
            // fails for that table. The field order and the closing line break must match the way
            // expected is filled above.
            while (info.step()) {
                actual += info.column_text(0) + " " + info.column_text(1) + " " +
                          std::to_string(info.column_int(2)) + " " + info.column_text(3) + " " +
                          std::to_string(info.column_int(4)) + " " +
                          std::to_string(info.column_int(5)) + "\n";
            }
            EXPECT_EQ(actual, columns) << "table " << table;
        }
    });
}

// Rebuilds one line of kIndexes for every index from three sources: sqlite_master for the name,
// table and WHERE text, index_list for the unique and partial flags, and index_xinfo for the key
// columns with their direction.
TEST_F(FreshSchema, IndexesMatchIncludingDescendingKeysAndPartialConditions) {
    std::vector<std::string> actual;
    with_db([&](sqlite3* c) {
        // The indexes that SQLite creates by itself for PRIMARY KEY and UNIQUE constraints have a
        // NULL sql column. Filtering on it leaves those made by CREATE INDEX, which are the ones
        // kIndexes lists.
        Stmt list(c, "SELECT name, tbl_name, sql FROM sqlite_master "
                     "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name;");
        while (list.step()) {
            const std::string name = list.column_text(0);
            const std::string sql = list.column_text(2);
            std::string line = name;

            Stmt unique(c, "SELECT \"unique\", partial FROM pragma_index_list(?) WHERE name = ?;");
            unique.bind_text(1, list.column_text(1)).bind_text(2, name);
            // The step call does real work here: it moves the statement onto its row, which is
            // read on the next line and again for the partial flag further down. Do not step it a
            // second time in between.
            EXPECT_TRUE(unique.step()) << name;
            if (unique.column_int(0) != 0) line += " UNIQUE";
            line += " ON " + list.column_text(1) + " (";

            // index_xinfo also returns auxiliary columns, such as the rowid that ends an index on
            // an ordinary table; key = 1 drops them. It is used instead of index_info because it
            // reports the direction. For idx_doc_header_type_date the loop yields "doc_type,
            // doc_date DESC, id DESC".
            Stmt keys(c, "SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno;");
            keys.bind_text(1, name);
            bool first = true;
            while (keys.step()) {
                line += (first ? "" : ", ") + keys.column_text(0) + (keys.column_int(1) ? " DESC" : "");
                first = false;
            }
            line += ")";

            const auto where = sql.find("WHERE");
            EXPECT_EQ(unique.column_int(1) != 0, where != std::string::npos) << name;
            if (where != std::string::npos) {
                line += ' ';
                line += collapse_spaces(sql.substr(where));
            }
            actual.push_back(line);
        }
    });
    // Both sides must be in byte order of the names. An underscore sorts before the lower-case
    // letters, so idx_ar_ap_open_partner comes before idx_ar_ap_opening; a new line in kIndexes
    // placed by dictionary habit can fail on order alone.
    EXPECT_EQ(actual, non_empty_lines(kIndexes));
}

// Guards both directions: a lost reference and an added one each change the list. Columns such as
// doc_header.partner_id, which default to 0, are not in kForeignKeys, so declaring a REFERENCES
// clause on one of them makes this test fail.
TEST_F(FreshSchema, OnlyTheDeclaredColumnsAreForeignKeys) {
    std::vector<std::string> actual;
    with_db([&](sqlite3* c) {
        Stmt fk(c, "SELECT m.name, f.\"from\", f.\"table\", f.\"to\" "
                   "FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                   "WHERE m.type = 'table' ORDER BY 1, 2;");
        while (fk.step()) {
            actual.push_back(fk.column_text(0) + "." + fk.column_text(1) + " -> " +
                             fk.column_text(2) + "(" + fk.column_text(3) + ")");
        }
    });
    EXPECT_EQ(actual, non_empty_lines(kForeignKeys));
}

// Compares the full set of triggers by name and owner, so one that is dropped, renamed, added or
// attached to another table is caught. What a trigger does has to be tested elsewhere.
TEST_F(FreshSchema, HasTheStockFundAndOpenTotalTriggers) {
    std::vector<std::string> actual;
    with_db([&](sqlite3* c) {
        Stmt t(c, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name;");
        while (t.step()) actual.push_back(t.column_text(0) + " ON " + t.column_text(1));
    });
    EXPECT_EQ(actual, non_empty_lines(kTriggers));
}

// Pins the rows that the migrations themselves insert. Most checks join a row into one string with
// ||; in SQLite a NULL operand makes the whole result NULL, so an unexpected NULL in any joined
// column spoils the match.
TEST_F(FreshSchema, SeededRowsAreThoseOfANewDatabase) {
    with_db([&](sqlite3* c) {
        auto rows = [&](std::string_view sql) { return column_strings(c, sql); };

        // There is no ORDER BY because one row is expected; a second row would change the length
        // of the vector and fail. The trailing 1 1 0 stands for is_default, status and is_deleted.
        EXPECT_EQ(rows("SELECT id || ' ' || code || ' ' || name || ' ' || is_default || ' ' || "
                       "status || ' ' || is_deleted FROM warehouse;"),
                  std::vector<std::string>{"1 MAIN 主仓库 1 1 0"});
        EXPECT_EQ(rows("SELECT id || ' ' || code || ' ' || name || ' ' || is_builtin "
                       "FROM app_role ORDER BY id;"),
                  (std::vector<std::string>{"1 admin 管理员 1", "2 operator 操作员 1",
                                            "3 viewer 只读 1"}));
        // The square brackets mark where the two text values begin and end. Between them, 1 0 0 0
        // are status, is_deleted, must_change_password and failed_count. The 1 before the first
        // bracket is role_id, which is the admin role in the check above.
        EXPECT_EQ(rows("SELECT id || ' ' || username || ' ' || display_name || ' ' || role_id "
                       "|| ' [' || password_hash || '] ' || status || ' ' || is_deleted || ' ' || "
                       "must_change_password || ' ' || failed_count || ' [' || locked_until || ']' "
                       "FROM app_user;"),
                  std::vector<std::string>{"1 admin 管理员 1 [] 1 0 0 0 []"});
        // The number after the name is qty_decimals and the last one is status. Five units expect
        // 0 decimals, MI expects 2 and KG expects 3, so "7 KG 千克 3 1" reads as three decimals,
        // status 1.
        EXPECT_EQ(rows("SELECT id || ' ' || code || ' ' || name || ' ' || qty_decimals || ' ' || "
                       "status FROM unit ORDER BY id;"),
                  (std::vector<std::string>{"1 JIAN 件 0 1", "2 PING 瓶 0 1", "3 GE 个 0 1",
                                            "4 XIANG 箱 0 1", "5 BAO 包 0 1", "6 MI 米 2 1",
                                            "7 KG 千克 3 1"}));
        // Covers the whole table, so a migration that seeds another setting must add its key here
        // in sorted position. A key that is a prefix of another comes first, as cost_basis does
        // before cost_basis_changed_at.
        EXPECT_EQ(rows("SELECT key || '=' || value FROM app_setting ORDER BY key;"),
                  (std::vector<std::string>{
                      "allow_negative_stock=0", "company_address=", "company_name=",
                      "company_phone=", "cost_basis=INCLUSIVE", "cost_basis_changed_at=",
                      "session_absolute_hours=12", "session_idle_minutes=30"}));
        // account_no and bank_name are joined inside one pair of brackets, so [] requires both to
        // be empty. After it come opening_cents 0, sort_order 10, status 1 and is_deleted 0.
        EXPECT_EQ(rows("SELECT id || ' ' || code || ' ' || name || ' ' || kind || ' [' || "
                       "account_no || bank_name || '] ' || opening_cents || ' ' || sort_order || "
                       "' ' || status || ' ' || is_deleted FROM fund_account;"),
                  std::vector<std::string>{"1 CASH 现金 CASH [] 0 10 1 0"});

        EXPECT_EQ(rows("SELECT permission FROM app_role_permission WHERE role_id = 1;"),
                  std::vector<std::string>{"*"});
        // The 22 entries are 11 reads and 11 writes, but they do not pair up completely: stock has
        // a read only and opening a write only. Role 3 below expects exactly the 11 reads of this
        // list.
        EXPECT_EQ(rows("SELECT permission FROM app_role_permission WHERE role_id = 2 "
                       "ORDER BY permission;"),
                  (std::vector<std::string>{
                      "customer.read", "customer.write", "document.read", "document.write",
                      "employee.read", "employee.write", "finance.read", "finance.write",
                      "item.read", "item.write", "opening.write", "print.template.read",
                      "print.template.write", "setting.read", "setting.write", "stock.read",
                      "supplier.read", "supplier.write", "unit.read", "unit.write",
                      "warehouse.read", "warehouse.write"}));
        EXPECT_EQ(rows("SELECT permission FROM app_role_permission WHERE role_id = 3 "
                       "ORDER BY permission;"),
                  (std::vector<std::string>{"customer.read", "document.read", "employee.read",
                                            "finance.read", "item.read", "print.template.read",
                                            "setting.read", "stock.read", "supplier.read",
                                            "unit.read", "warehouse.read"}));
        // The total closes the gap left by the three filtered queries: 1 + 22 + 11 = 34, so a
        // permission row for any other role_id would show up here.
        EXPECT_EQ(rows("SELECT COUNT(*) FROM app_role_permission;"),
                  std::vector<std::string>{"34"});

        // Every seeded stamp is local time written by 'system'.
        const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
        // regex_match must cover the whole value, so a T separator, fractions of a second or a
        // zone suffix would fail. It tests the shape alone and cannot tell local time from UTC.
        for (const auto& value : rows(
                 "SELECT created_at FROM warehouse UNION ALL SELECT updated_at FROM warehouse "
                 "UNION ALL SELECT created_at FROM app_role UNION ALL SELECT created_at FROM app_user "
                 "UNION ALL SELECT created_at FROM unit UNION ALL SELECT updated_at FROM app_setting "
                 "UNION ALL SELECT created_at FROM fund_account")) {
            EXPECT_TRUE(std::regex_match(value, stamp)) << value;
        }
        // UNION without ALL removes duplicates across all the parts, so five tables written by one
        // author collapse to a single row and any other author adds a second. app_setting supplies
        // updated_by because it has no created_by column, and app_role has neither.
        EXPECT_EQ(rows("SELECT DISTINCT created_by FROM warehouse UNION SELECT created_by FROM "
                       "app_user UNION SELECT created_by FROM unit UNION SELECT updated_by FROM "
                       "app_setting UNION SELECT created_by FROM fund_account;"),
                  std::vector<std::string>{"system"});

        // Tables that a new database leaves empty.
        for (const char* table :
             {"item", "supplier", "customer", "employee", "item_category", "item_barcode",
              "partner", "partner_legacy_map", "partner_merge_log", "app_session",
              "local_remember_token", "audit_log", "doc_header", "doc_line", "stock_ledger",
              "stock_balance", "doc_seq", "ar_ap_entry", "ar_ap_open_total", "settlement", "settlement_allocation",
              "print_template", "print_template_column"}) {
            // A table name cannot be bound as a statement parameter, so it is joined into the SQL;
            // the names come from the literal list above. Printing the table matters because the
            // failing value would otherwise be a bare count.
            EXPECT_EQ(rows("SELECT COUNT(*) FROM " + std::string(table) + ";"),
                      std::vector<std::string>{"0"})
                << table;
        }
    });
}

// Ties together three views of the version: the number the code reports, the number the database
// reports, and the list of steps. It then walks the steps and the schema_migration rows side by
// side.
TEST_F(FreshSchema, RecordsEveryStepWithItsChecksumAndIsAtTheLatestVersionInWalMode) {
    // The literal 53 appears three times in this test and all three change when a migration step
    // is added. Being written out, it makes a step that was added or lost by accident visible,
    // which comparing the values with each other would not.
    EXPECT_EQ(latest_schema_version(), 53);
    EXPECT_EQ(db_.schema_version(), 53);
    const auto steps = migration_list();
    ASSERT_EQ(steps.size(), 53u);
    with_db([&](sqlite3* c) {
        Stmt rec(c, "SELECT version, name, checksum, applied_at FROM schema_migration ORDER BY version;");
        // Row and step advance together, so migration_list has to be in ascending version order to
        // match the ORDER BY. If a row is missing, the ASSERT leaves the lambda at once, since
        // there would be nothing to read for that step.
        for (const auto& step : steps) {
            ASSERT_TRUE(rec.step());
            EXPECT_EQ(rec.column_int(0), step.version);
            EXPECT_EQ(rec.column_text(1), step.name);
            EXPECT_EQ(rec.column_text(2), recorded_checksum(step));
            // The line above proves that the stored and computed checksums agree; this one also
            // fixes their form, 16 lower-case hex digits. A change of format on both sides would
            // pass the first check and fail here.
            EXPECT_TRUE(std::regex_match(rec.column_text(2), std::regex("[0-9a-f]{16}")));
            EXPECT_TRUE(std::regex_match(rec.column_text(3),
                                         std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
        }
        // After the last step the table must be exhausted. Without this check, extra rows beyond
        // the known steps would go unnoticed.
        EXPECT_FALSE(rec.step());
        EXPECT_EQ(column_strings(c, "PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
    });
}

}  // namespace
}  // namespace vantri
