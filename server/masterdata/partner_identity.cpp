/*
 * Finds the partner row behind a customer or supplier, creates it on request, and follows or
 * collects the merges between partners. The two ensure routines ask resolve_partner_id first and
 * write only when it answers 0. That function passes what it finds through final_partner_id, so an
 * existing partner comes back as the end of its merge chain, while merged_partner_ids walks the
 * same links backwards. Nothing is cached, so each call sees what earlier statements on the
 * connection wrote.
 */
#include "masterdata/partner_identity.h"

#include <unordered_set>

#include "core/db/stmt.h"

namespace vantri {

namespace {

constexpr int kMaxMergeHops = 32;
constexpr int kSupplierAttempts = 3;

// The first column of the first row, 0 without a row.
std::int64_t single_int(sqlite3* db, std::string_view sql, std::int64_t param) {
    Stmt st(db, sql);
    st.bind_int(1, param);
    return st.step() ? st.column_int(0) : 0;
}

// Reads the map row as it stands, without following merges or requiring the partner to exist. The
// supplier routine needs this raw id to compare with the one it has just inserted.
std::int64_t mapped_supplier_partner(sqlite3* db, std::int64_t supplier_id) {
    return single_int(db, R"SQL(SELECT partner_id FROM partner_legacy_map WHERE side = 'supplier' AND legacy_id = ?;)SQL",
                      supplier_id);
}

// Inserts the partner under the customer's own id, which is why no map row is written and
// resolve_partner_id can look the customer up directly.
std::int64_t ensure_customer_partner(sqlite3* db, std::int64_t customer_id) {
    if (const std::int64_t found = resolve_partner_id(db, kCustomerSide, customer_id); found > 0) return found;
    Stmt customer(db, R"SQL(SELECT code, name, contact, phone, address, tax_no, credit_limit_cents, status, is_deleted, created_at, created_by, updated_at, updated_by FROM customer WHERE id = ?;)SQL");
    customer.bind_int(1, customer_id);
    if (!customer.step()) return 0;
    // The id in the suffix tells apart customers sharing a code: if "A1" is taken, customer 7 gets
    // "A1-C7".
    const std::string code =
        unique_partner_code(db, customer.column_text(0), "-C" + std::to_string(customer_id));
    Stmt insert(db, R"SQL(INSERT INTO partner (id, code, name, contact, phone, address, tax_no, is_customer, is_supplier, credit_limit_cents, credit_days, merged_into, status, is_deleted, origin, created_at, created_by, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 0, ?, 0, 0, ?, ?, 'AUTO_ARCHIVE', ?, ?, ?, ?);)SQL");
    insert.bind_int(1, customer_id).bind_text(2, code);
    // Columns 1 to 5 (name to tax_no) land in parameters 3 to 7, because id and code take the
    // first two. Changing either column list means shifting these offsets too.
    for (int col = 1; col <= 5; ++col) insert.bind_text(col + 2, customer.column_text(col));
    insert.bind_int(8, customer.column_int(6)).bind_int(9, customer.column_int(7)).bind_int(10, customer.column_int(8));
    for (int col = 9; col <= 12; ++col) insert.bind_text(col + 2, customer.column_text(col));
    insert.run();
    // The new row has merged_into 0, so it is its own final partner and needs no further
    // resolving.
    return customer_id;
}

std::int64_t ensure_supplier_partner(sqlite3* db, std::int64_t supplier_id) {
    for (int attempt = 0; attempt < kSupplierAttempts; ++attempt) {
        if (const std::int64_t found = resolve_partner_id(db, kSupplierSide, supplier_id); found > 0) return found;
        Stmt supplier(db, R"SQL(SELECT code, name, contact, phone, address, tax_no, status, is_deleted, created_at, created_by, updated_at, updated_by FROM supplier WHERE id = ?;)SQL");
        supplier.bind_int(1, supplier_id);
        if (!supplier.step()) return 0;
        // An aggregate without GROUP BY always yields one row, so the result of step needs no
        // check; COALESCE makes the first id 1 in an empty table.
        Stmt next_id(db, R"SQL(SELECT COALESCE(MAX(id), 0) + 1 FROM partner;)SQL");
        next_id.step();
        const std::int64_t partner_id = next_id.column_int(0);
        const std::string supplier_code = supplier.column_text(0);
        const std::string code = unique_partner_code(db, supplier_code, "-S" + std::to_string(supplier_id));

        Stmt insert(db, R"SQL(INSERT INTO partner (id, code, name, contact, phone, address, tax_no, is_customer, is_supplier, credit_limit_cents, credit_days, merged_into, status, is_deleted, origin, created_at, created_by, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 1, 0, 0, 0, ?, ?, 'AUTO_ARCHIVE', ?, ?, ?, ?);)SQL");
        insert.bind_int(1, partner_id).bind_text(2, code);
        for (int col = 1; col <= 5; ++col) insert.bind_text(col + 2, supplier.column_text(col));
        insert.bind_int(8, supplier.column_int(6)).bind_int(9, supplier.column_int(7));
        for (int col = 8; col <= 11; ++col) insert.bind_text(col + 2, supplier.column_text(col));
        insert.run();

        // OR IGNORE lets a conflicting map row stand instead of raising an error, so the insert
        // alone does not prove that the supplier now points at partner_id. The map is therefore
        // read back below.
        Stmt map(db, R"SQL(INSERT OR IGNORE INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at) VALUES ('supplier', ?, ?, ?, ?, datetime('now', 'localtime'));)SQL");
        map.bind_int(1, supplier_id).bind_int(2, partner_id).bind_text(3, supplier_code).bind_text(4, code);
        map.run();

        const std::int64_t mapped = mapped_supplier_partner(db, supplier_id);
        if (mapped == 0) continue;
        // Another mapping won, so the partner just inserted is surplus. The NOT EXISTS condition
        // keeps it if some map row refers to it after all.
        if (mapped != partner_id) {
            Stmt drop(db, R"SQL(DELETE FROM partner WHERE id = ? AND NOT EXISTS( SELECT 1 FROM partner_legacy_map WHERE partner_id = ?);)SQL");
            drop.bind_int(1, partner_id).bind_int(2, partner_id);
            drop.run();
        }
        return mapped;
    }
    return 0;
}

}  // namespace

std::int64_t resolve_partner_id(sqlite3* db, int side, std::int64_t id) {
    if (id <= 0) return 0;
    // The join drops a map row whose partner is gone, so such a supplier counts as having none.
    const std::int64_t found =
        side == kCustomerSide
            ? single_int(db, R"SQL(SELECT id FROM partner WHERE id = ? AND is_customer = 1;)SQL", id)
            : single_int(db, R"SQL(SELECT m.partner_id FROM partner_legacy_map m JOIN partner p ON p.id = m.partner_id WHERE m.side = 'supplier' AND m.legacy_id = ?;)SQL",
                         id);
    return found > 0 ? final_partner_id(db, found) : 0;
}

std::int64_t ensure_partner_for_legacy(sqlite3* db, int side, std::int64_t id) {
    if (id <= 0) return 0;
    return side == kCustomerSide ? ensure_customer_partner(db, id) : ensure_supplier_partner(db, id);
}

// With 5 merged into 8, 8 into 12 and 12 holding 0, the answer for 5 is 12. An id without a row
// reads as 0 and comes back unchanged, so the result does not prove that the partner exists. In a
// cycle the loop ends at its limit and returns whichever member it has reached.
std::int64_t final_partner_id(sqlite3* db, std::int64_t partner_id) {
    std::int64_t current = partner_id;
    for (int hop = 0; hop < kMaxMergeHops; ++hop) {
        if (current <= 0) return current;
        const std::int64_t next =
            single_int(db, R"SQL(SELECT merged_into FROM partner WHERE id = ?;)SQL", current);
        if (next <= 0 || next == current) return current;
        current = next;
    }
    return current;
}

// Looks only at partners below partner_id, so the whole family comes out only when the caller
// passes the final partner. With 8 and 9 merged into 12 and 5 into 8, starting at 12 gives 12, 8,
// 9, 5.
std::vector<std::int64_t> merged_partner_ids(sqlite3* db, std::int64_t partner_id) {
    std::vector<std::int64_t> ids{partner_id};
    std::unordered_set<std::int64_t> seen{partner_id};
    // The list doubles as the work queue and grows during the loop. It is indexed because
    // push_back may reallocate and would invalidate iterators.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Stmt st(db, R"SQL(SELECT id FROM partner WHERE merged_into = ? ORDER BY id;)SQL");
        st.bind_int(1, ids[i]);
        while (st.step()) {
            const std::int64_t id = st.column_int(0);
            if (seen.insert(id).second) ids.push_back(id);
        }
    }
    return ids;
}

// Deleted and merged partners count as well, so their codes are not handed out again.
bool partner_code_exists(sqlite3* db, std::string_view code) {
    Stmt st(db, R"SQL(SELECT 1 FROM partner WHERE code = ?;)SQL");
    st.bind_text(1, code);
    return st.step();
}

std::string unique_partner_code(sqlite3* db, const std::string& code, const std::string& suffix) {
    if (!partner_code_exists(db, code)) return code;
    std::string candidate = code + suffix;
    for (int check = 0; check < 8; ++check) {
        if (!partner_code_exists(db, candidate)) return candidate;
        candidate += suffix;
    }
    return candidate;
}

}  // namespace vantri
