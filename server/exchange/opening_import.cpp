/*
 * Reads an uploaded opening sheet, maps its header and hands it to the import of its kind. Fund
 * and partner kinds each supply a validate and a write function to run_opening_import, which
 * validates on a read connection, takes the backup, then validates again and writes on the writer.
 * Validation therefore has to work from the connection it is given and change nothing but the
 * report, and the write functions rely on rows accepted in their own transaction. The report
 * carries errors and counts through all these steps.
 */
#include "exchange/opening_import.h"

#include "core/audit.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/money.h"
#include "core/request_context.h"
#include "core/text/calendar.h"
#include "exchange/import_steps.h"
#include "exchange/import_turn.h"
#include "exchange/opening_flow.h"
#include "exchange/opening_stock_import.h"
#include "exchange/opening_values.h"
#include "masterdata/partner_identity.h"
#include "masterdata/partner_key.h"

#include <cstdint>
#include <unordered_map>

namespace vantri {

namespace {

// One accepted row of the fund sheet, with the account code already resolved to its id so that
// writing needs no second lookup.
struct FundOpening {
    std::int64_t account_id = 0;
    std::int64_t opening_cents = 0;
};

// One accepted receivable or payable row. The amount is above zero for both kinds; the side is
// told by the direction written with the entry.
struct PartnerOpening {
    std::int64_t partner_id = 0;
    std::string partner_name;  // as stored on the customer or supplier
    std::int64_t amount_cents = 0;
    std::string biz_date;
    std::string due_date;  // empty when not given
};

struct PartnerCode {
    std::int64_t id = 0;
    std::string name;
};

// Maps the codes of accounts not deleted to their ids. emplace keeps the first id should a code
// come up twice. The map is built anew in each validation pass, so the second pass sees accounts
// deleted since the first.
std::unordered_map<std::string, std::int64_t> load_fund_account_codes(sqlite3* conn) {
    std::unordered_map<std::string, std::int64_t> codes;
    Stmt st(conn, R"(SELECT id, code FROM fund_account WHERE is_deleted = 0;)");
    while (st.step()) codes.emplace(st.column_text(1), st.column_int(0));
    return codes;
}

// Customers for receivables, suppliers for any other kind. The name is loaded with the id because
// the entry stores it and partner_key takes it.
std::unordered_map<std::string, PartnerCode> load_partner_codes(sqlite3* conn, OpeningKind kind) {
    std::unordered_map<std::string, PartnerCode> codes;
    Stmt st(conn, kind == OpeningKind::receivable ? R"(SELECT id, code, name FROM customer WHERE is_deleted = 0;)"
                                                  : R"(SELECT id, code, name FROM supplier WHERE is_deleted = 0;)");
    while (st.step()) codes.emplace(st.column_text(1), PartnerCode{st.column_int(0), st.column_text(2)});
    return codes;
}

// Returns the rows that passed, even when others failed, so the result may be used only while
// report.errors is empty. The chain of checks stops at the first failure and adds at most one
// error for a row.
std::vector<FundOpening> validate_fund_rows(sqlite3* conn, const SheetTable& sheet, const ColumnMap& columns,
                                            OpeningReport& report) {
    const auto accounts = load_fund_account_codes(conn);
    std::unordered_map<std::string, int> seen;
    std::vector<FundOpening> accepted;
    for (const SheetRow& sheet_row : sheet.rows) {
        const auto read = read_import_row(sheet_row, columns, opening_read_columns(OpeningKind::fund), report.errors);
        // A row that gives no value here is left out of the checks below.
        if (!read) continue;
        const SheetRow& row = *read;
        const std::string code = columns.get(row, "账户编码");
        const auto account = accounts.find(code);
        std::int64_t cents = 0;
        if (account == accounts.end()) {
            report.errors.push_back({row.row, "账户编码", "资金账户不存在或已删除：" + code});
        } else if (!parse_opening_amount(columns.get(row, "期初余额（元）"), cents)) {
            report.errors.push_back({row.row, "期初余额（元）", "应为金额，最多两位小数，可为负"});
        } else if (!money_in_range(cents)) {
            // Tested apart from parsing, so that a well-formed but too large amount gets its own
            // message.
            report.errors.push_back({row.row, "期初余额（元）", kMoneyOutOfRange});
        } else if (const auto [first, fresh] = seen.try_emplace(code, row.row); !fresh) {
            report.errors.push_back({row.row, "账户编码", "与第 " + std::to_string(first->second) + " 行重复"});
        } else {
            accepted.push_back({account->second, cents});
        }
    }
    return accepted;
}

// Overwrites the opening balance of each account; no entry is added, so `inserted` counts the
// accounts updated.
void write_fund_rows(sqlite3* conn, const std::vector<FundOpening>& rows, OpeningReport& report,
                     const std::string& audit_name) {
    // Taken once, so all rows of the import carry the same time and user.
    const Stamp stamp = current_stamp();
    for (const FundOpening& row : rows) {
        Stmt st(conn, R"(UPDATE fund_account SET opening_cents = ?, updated_at = ?, updated_by = ? WHERE id = ? AND is_deleted = 0;)");
        st.bind_int(1, row.opening_cents).bind_text(2, stamp.at).bind_text(3, stamp.by).bind_int(4, row.account_id);
        st.run();
        ++report.inserted;
    }
    // Written for an empty sheet as well: this row is what the fund blocker finds later, and it
    // must be in the same transaction as the updates.
    audit(conn, "import", "opening_fund", 0, audit_name,
          "资金账户期初导入 " + std::to_string(report.inserted) + " 个账户");
}

// Works like validate_fund_rows but without a duplicate check: a partner may stand on several
// rows, each becoming an entry with its own dates and amount.
std::vector<PartnerOpening> validate_partner_rows(sqlite3* conn, OpeningKind kind, const SheetTable& sheet,
                                                  const ColumnMap& columns, OpeningReport& report) {
    const bool receivable = kind == OpeningKind::receivable;
    const std::string code_caption = receivable ? "客户编码" : "供应商编码";
    const std::string party = receivable ? "客户" : "供应商";
    const auto partners = load_partner_codes(conn, kind);
    std::vector<PartnerOpening> accepted;
    for (const SheetRow& sheet_row : sheet.rows) {
        const auto read = read_import_row(sheet_row, columns, opening_read_columns(kind), report.errors);
        if (!read) continue;
        const SheetRow& row = *read;
        const std::string code = columns.get(row, code_caption);
        const auto partner = partners.find(code);
        std::int64_t cents = 0;
        const std::string biz_date = columns.get(row, "业务日期");
        const std::string due_date = columns.get(row, "到期日期");
        if (partner == partners.end()) {
            report.errors.push_back({row.row, code_caption, party + "不存在或已删除：" + code});
        } else if (!parse_opening_amount(columns.get(row, "金额（元）"), cents) || cents <= 0) {
            report.errors.push_back({row.row, "金额（元）", "应为大于 0 的金额，最多两位小数"});
        } else if (!money_in_range(cents)) {
            report.errors.push_back({row.row, "金额（元）", kMoneyOutOfRange});
        } else if (!is_calendar_date(biz_date)) {
            report.errors.push_back({row.row, "业务日期", "应为 YYYY-MM-DD"});
        } else if (!due_date.empty() && !is_calendar_date(due_date)) {
            report.errors.push_back({row.row, "到期日期", "应为 YYYY-MM-DD，可留空"});
        } else {
            accepted.push_back({partner->second.id, partner->second.name, cents, biz_date, due_date});
        }
    }
    return accepted;
}

// Adds one open, unsettled entry per row. The fixed opening = 1 together with the direction is
// what opening_blocker_query counts to refuse a second import of the kind.
void write_partner_rows(sqlite3* conn, OpeningKind kind, const std::vector<PartnerOpening>& rows,
                        OpeningReport& report, const std::string& audit_name) {
    const bool receivable = kind == OpeningKind::receivable;
    const Stamp stamp = current_stamp();
    for (const PartnerOpening& row : rows) {
        // Generated here rather than by the insert because the document number is built from it
        // too, which gives every entry a number of its own without a source document (doc_id is
        // 0).
        const std::int64_t id = generate_id();
        const std::string key =
            partner_key(conn, receivable ? kCustomerSide : kSupplierSide, row.partner_id, row.partner_name, true);
        Stmt st(conn, R"(INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date, amount_cents, settled_cents, status, created_at, created_by, opening) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 'OPEN', ?, ?, 1);)");
        // Literals in the statement take no parameter number: doc_no is the third column but
        // parameter 2, and created_at is parameter 11. A column added or turned into a literal
        // shifts the numbers after it.
        st.bind_int(1, id)
            .bind_text(2, (receivable ? "期初应收-" : "期初应付-") + std::to_string(id))
            .bind_text(3, receivable ? "OPENING_AR" : "OPENING_AP")
            .bind_int(4, receivable ? 1 : -1)
            .bind_int(5, row.partner_id)
            .bind_text(6, row.partner_name)
            .bind_text(7, key)
            .bind_text(8, row.biz_date)
            .bind_text(9, row.due_date)
            .bind_int(10, row.amount_cents)
            .bind_text(11, stamp.at)
            .bind_text(12, stamp.by);
        st.run();
        ++report.inserted;
    }
    audit(conn, "import", receivable ? "opening_receivable" : "opening_payable", 0, audit_name,
          std::string(receivable ? "应收" : "应付") + "期初导入 " + std::to_string(report.inserted) + " 条");
}

}  // namespace

std::string opening_backup_tag(OpeningKind kind) { return "pre-opening-" + std::string(opening_kind_key(kind)); }

OpeningReport import_fund(Db& db, const SheetTable& sheet, const ColumnMap& columns, std::string_view file_name,
                          const std::filesystem::path& backups_dir) {
    // The lambda holds sheet and columns by reference, which is enough because both passes run
    // before this call returns.
    return run_opening_import(
        db, OpeningKind::fund, file_name, backups_dir,
        [&](sqlite3* conn, OpeningReport& report) { return validate_fund_rows(conn, sheet, columns, report); },
        write_fund_rows);
}

OpeningReport import_receivable_payable(Db& db, OpeningKind kind, const SheetTable& sheet, const ColumnMap& columns,
                                        std::string_view file_name, const std::filesystem::path& backups_dir) {
    return run_opening_import(
        db, kind, file_name, backups_dir,
        [&](sqlite3* conn, OpeningReport& report) { return validate_partner_rows(conn, kind, sheet, columns, report); },
        [kind](sqlite3* conn, const std::vector<PartnerOpening>& rows, OpeningReport& report,
               const std::string& audit_name) { write_partner_rows(conn, kind, rows, report, audit_name); });
}

OpeningReport import_opening(Db& db, OpeningKind kind, std::string_view content, std::string_view file_name,
                             const std::filesystem::path& backups_dir) {
    // Held in a named variable so that it lasts until the function returns, through reading, both
    // validation passes, backup and writing.
    const ImportTurn turn;
    const SheetTable sheet = read_import_sheet(content, opening_columns(kind).size());
    // Errors of the file or its header are raised here, before any query or backup.
    const ColumnMap columns = build_column_map(sheet.header, opening_columns(kind), required_opening_columns(kind));
    switch (kind) {
        case OpeningKind::receivable:
        case OpeningKind::payable: return import_receivable_payable(db, kind, sheet, columns, file_name, backups_dir);
        case OpeningKind::fund: return import_fund(db, sheet, columns, file_name, backups_dir);
        default: return import_stock(db, sheet, columns, file_name, backups_dir);
    }
}

}  // namespace vantri
