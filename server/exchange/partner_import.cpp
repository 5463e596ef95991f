#include "exchange/partner_import.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "exchange/import_holders.h"
#include "exchange/import_rows.h"
#include "exchange/master_columns.h"
#include "masterdata/customer_service.h"
#include "masterdata/master_dao.h"
#include "masterdata/partner_identity.h"

#include <unordered_map>
#include <utility>

namespace vantri {

namespace {

using namespace caption;

constexpr const char* kSupplierSql =
    R"sql(SELECT id, code, name, contact, phone, address, status, is_deleted, tax_no, 0
          FROM supplier ORDER BY code;)sql";
constexpr const char* kCustomerSql =
    R"sql(SELECT id, code, name, contact, phone, address, status, is_deleted, tax_no, 0
          FROM customer ORDER BY code;)sql";

// The cells of a supplier or customer row: name, contact, phone, tax number, address,
// status (a customer's limit goes through set_customer_credit_limit).
constexpr const char* kSupplierUpdateSql =
    R"sql(UPDATE supplier SET name = COALESCE(?1, name), contact = COALESCE(?2, contact), phone = COALESCE(?3, phone),
                          tax_no = COALESCE(?4, tax_no), address = COALESCE(?5, address),
                          status = COALESCE(?6, status), updated_at = ?7, updated_by = ?8
          WHERE id = ?9 AND code = ?10 AND is_deleted = 0;)sql";
constexpr const char* kCustomerUpdateSql =
    R"sql(UPDATE customer SET name = COALESCE(?1, name), contact = COALESCE(?2, contact), phone = COALESCE(?3, phone),
                          tax_no = COALESCE(?4, tax_no), address = COALESCE(?5, address),
                          status = COALESCE(?6, status), updated_at = ?7, updated_by = ?8
          WHERE id = ?9 AND code = ?10 AND is_deleted = 0;)sql";

// A new record: the defaults with the row's given cells over them; returns its new id.
template <const auto& Table>
std::int64_t insert_new(sqlite3* conn, const PartnerImportRow& r) {
    MasterRow<Table> row;
    row.code = r.code;
    if (r.name) row.name = *r.name;
    if (r.contact) row.contact = *r.contact;
    if (r.phone) row.phone = *r.phone;
    if (r.tax_no) row.tax_no = *r.tax_no;
    if (r.address) row.address = *r.address;
    if (r.status) row.status = *r.status;
    if constexpr (requires { row.credit_limit_cents; }) row.credit_limit_cents = r.credit_limit_cents.value_or(0);
    MasterDao<Table>::insert(conn, row);
    return row.id;
}

// The partner that holds the customer's limit: its final partner, or the customer itself
// while it has no partner row yet.
std::int64_t limit_holder_of(sqlite3* conn, std::int64_t customer_id) {
    const std::int64_t holder = resolve_partner_id(conn, kCustomerSide, customer_id);
    return holder != 0 ? holder : customer_id;
}

// A new customer's limit (the given one, else 0) and a matched customer's limit that
// differs from the one in effect at the checks are written; the rest of the rows keep
// whatever limit their group holds now.
bool writes_limit(const PartnerImportRow& r) {
    return !r.match || (r.credit_limit_cents && *r.credit_limit_cents != r.match->credit_limit_cents);
}

// A limit goes to the partner holding the customer's limit: one merged into another, or
// freed by an undo, since the checks would give it to a group the file did not mean.
void refuse_regrouped(sqlite3* conn, const PartnerImportRow& r) {
    if (limit_holder_of(conn, r.match->id) == r.match->limit_holder) return;
    refuse_changed_row(r.row, "客户「" + r.code + "」在导入检查之后被合并或撤销了合并，信用额度未写入，请重新导出后再导入");
}

// Rows of one merged group share one limit: every row of the group that gives a limit
// must give the same.
class GroupLimits {
public:
    void check(const PartnerImportRow& r, ImportReport& report) {
        if (!r.match || r.match->limit_holder == 0 || !r.credit_limit_cents) return;
        const auto [first, fresh] = given_.try_emplace(r.match->limit_holder, r.row, *r.credit_limit_cents);
        if (!fresh && first->second.second != *r.credit_limit_cents) {
            report.add_error(r.row, kCreditLimit,
                             "与第 " + std::to_string(first->second.first) + " 行同属合并后的同一单位，信用额度应一致");
        }
    }

private:
    std::unordered_map<std::int64_t, std::pair<int, std::int64_t>> given_;  // holder -> first row, limit
};

}  // namespace

std::vector<PartnerRecord> load_partners(const Db& db, MasterKind kind) {
    std::vector<PartnerRecord> records;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, kind == MasterKind::customer ? kCustomerSql : kSupplierSql);
        while (st.step()) {
            PartnerRecord r;
            r.id = st.column_int(0);
            r.code = st.column_text(1);
            r.name = st.column_text(2);
            r.contact = st.column_text(3);
            r.phone = st.column_text(4);
            r.address = st.column_text(5);
            r.status = st.column_int(6) != 0;
            r.is_deleted = st.column_int(7) != 0;
            r.tax_no = st.column_text(8);
            r.credit_limit_cents = st.column_int(9);
            records.push_back(std::move(r));
        }
        if (kind != MasterKind::customer) return;
        for (PartnerRecord& r : records) {
            r.limit_holder = limit_holder_of(conn, r.id);
            r.credit_limit_cents = customer_credit_limit(conn, r.id);
        }
    });
    return records;
}

std::vector<PartnerImportRow> validate_partner_rows(const SheetTable& sheet, const ColumnMap& columns,
                                                    const std::vector<PartnerRecord>& records,
                                                    ImportReport& report, std::string_view label) {
    CodeMatcher<PartnerRecord> codes(records);
    GroupLimits group_limits;
    std::vector<PartnerImportRow> rows;
    rows.reserve(sheet.rows.size());
    // Suppliers and customers share their text columns.
    const auto text_columns = master_text_columns(MasterKind::supplier);
    for (const SheetRow& sheet_row : sheet.rows) {
        const std::optional<SheetRow> read = read_import_row(sheet_row, columns, text_columns, report.errors);
        if (!read) continue;
        const SheetRow& cells = *read;
        PartnerImportRow r;
        r.row = cells.row;
        r.code = codes.code_of(columns.cell(cells, kCode));
        r.match = codes.match(r.row, r.code, kCode, report);

        // Each cell against what the export writes for the matched record (master_cells.h).
        const PartnerRecord* m = r.match;
        const auto change = [&](std::string_view caption, const std::string& exported) {
            return cell_change(columns, cells, caption, m ? &exported : nullptr);
        };
        const std::string none;
        r.name = change(kName, m ? m->name : none);
        if (!r.name && !m) report.add_error(r.row, kName, "新增" + std::string(label) + "时不能为空");
        r.contact = change(kContact, m ? m->contact : none);
        r.phone = change(kPhone, m ? m->phone : none);
        r.tax_no = change(kTaxNo, m ? m->tax_no : none);

        // A limit cell states a limit even when it shows the one in effect: the rows of a
        // merged group are compared on what they state.
        if (const std::optional<std::string> limit =
                change(kCreditLimit, m ? format_hundredths(m->credit_limit_cents) : none)) {
            std::int64_t cents = 0;
            if (m && cell_shows_amount(columns, cells, kCreditLimit, m->credit_limit_cents)) {
                r.credit_limit_cents = m->credit_limit_cents;
            } else if (!parse_two_decimals(*limit, 100, cents)) {
                report.add_error(r.row, kCreditLimit, "应为不小于 0 的金额，最多两位小数");
            } else if (!money_in_range(cents)) {
                report.add_error(r.row, kCreditLimit, kMoneyOutOfRange);
            } else {
                r.credit_limit_cents = cents;
            }
        } else if (m && !cell_value(columns.cell(cells, kCreditLimit)).empty()) {
            r.credit_limit_cents = m->credit_limit_cents;
        }
        group_limits.check(r, report);

        r.address = change(kAddress, m ? m->address : none);
        r.status = read_status_cell(r.row, kEnabled, columns, cells, m ? std::optional(m->status) : std::nullopt,
                                    report);
        rows.push_back(std::move(r));
    }
    return rows;
}

void write_partner_rows(sqlite3* conn, const std::vector<PartnerImportRow>& rows, MasterKind kind,
                        ImportReport& report) {
    const bool customers = kind == MasterKind::customer;
    for (const PartnerImportRow& r : rows) {
        const bool new_limit = customers && writes_limit(r);
        if (r.match && !r.name && !r.contact && !r.phone && !r.tax_no && !r.address && !r.status && !new_limit) {
            continue;
        }
        if (new_limit && r.match) refuse_regrouped(conn, r);
        std::int64_t id = 0;
        if (const PartnerRecord* m = r.match) {
            update_given_cells(conn, customers ? kCustomerUpdateSql : kSupplierUpdateSql, m->id, r.code, r.name,
                               r.contact, r.phone, r.tax_no, r.address, r.status);
            id = m->id;
            ++report.updated;
        } else {
            refuse_held_code(conn, kind, r.row, kCode, r.code);
            id = customers ? insert_new<gen::kCustomerTable>(conn, r) : insert_new<gen::kSupplierTable>(conn, r);
            ++report.inserted;
        }
        if (new_limit) set_customer_credit_limit(conn, id, r.credit_limit_cents.value_or(0));
    }
}

}  // namespace vantri
