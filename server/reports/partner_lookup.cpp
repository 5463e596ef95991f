/*
 * Works out how a partner key is shown and which way its statement runs, by queries on the
 * caller's connection. The name and the default direction fold the key with canonical_partner_key
 * first, so a merged partner is read at its final record, and fall back to what the key itself or
 * its ledger entries say. sql_placeholders supplies the IN list for queries over a key family.
 */
#include "reports/partner_lookup.h"

#include "core/db/stmt.h"
#include "masterdata/partner_key.h"

#include <optional>
#include <vector>

namespace vantri {

namespace {

// nullopt means no such row, which is different from a row with an empty name:
// partner_display_name goes on to its next source only for the former.
std::optional<std::string> name_in(sqlite3* conn, std::string_view sql, std::int64_t id) {
    Stmt st(conn, sql);
    st.bind_int(1, id);
    if (!st.step()) return std::nullopt;
    return st.column_text(0);
}

}  // namespace

std::string sql_placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
    return text;
}

std::string partner_display_name(sqlite3* conn, std::string_view key) {
    if (const auto id = partner_key_number(canonical_partner_key(conn, key), "P:")) {
        if (auto name = name_in(conn, R"(SELECT name FROM partner WHERE id = ?;)", *id)) return *name;
    }
    if (const auto id = partner_key_number(key, "C:")) {
        return name_in(conn, R"(SELECT name FROM customer WHERE id = ?;)", *id).value_or("");
    }
    if (const auto id = partner_key_number(key, "S:")) {
        return name_in(conn, R"(SELECT name FROM supplier WHERE id = ?;)", *id).value_or("");
    }
    if (const auto id = partner_key_number(key, "P:")) {
        return name_in(conn, R"(SELECT name FROM partner WHERE id = ?;)", *id).value_or("");
    }
    return "";
}

std::string recorded_partner_name(sqlite3* conn, const std::string& key) {
    // The entries are asked first, and a row found there ends the search even when its
    // partner_name is empty.
    for (const char* sql : {R"(SELECT partner_name FROM ar_ap_entry WHERE partner_key = ? ORDER BY id DESC LIMIT 1;)",
                            R"(SELECT partner_name FROM settlement WHERE partner_key = ? ORDER BY id DESC LIMIT 1;)"}) {
        Stmt st(conn, sql);
        st.bind_text(1, key);
        if (st.step()) return st.column_text(0);
    }
    return "";
}

int partner_default_direction(sqlite3* conn, std::string_view key) {
    if (key.starts_with("S:")) return -1;
    if (key.starts_with("C:") || key.starts_with("T:")) return 1;
    if (const auto id = partner_key_number(canonical_partner_key(conn, key), "P:")) {
        Stmt st(conn, R"(SELECT is_customer, is_supplier FROM partner WHERE id = ?;)");
        st.bind_int(1, *id);
        if (st.step()) {
            const bool customer = st.column_int(0) != 0, supplier = st.column_int(1) != 0;
            // A partner with both roles or neither is undecided here and goes on to the entry
            // counts.
            if (customer != supplier) return supplier ? -1 : 1;
        }
    }
    const std::vector<std::string> family = partner_key_family(conn, key);
    Stmt st(conn, "SELECT COALESCE(SUM(CASE WHEN direction = 1 THEN 1 ELSE 0 END), 0), "
                  "COALESCE(SUM(CASE WHEN direction = -1 THEN 1 ELSE 0 END), 0) FROM ar_ap_entry WHERE partner_key IN (" +
                      sql_placeholders(family.size()) + ") AND status <> 'VOIDED';");
    for (std::size_t i = 0; i < family.size(); ++i) st.bind_text(static_cast<int>(i + 1), family[i]);
    st.step();
    // Counts of 0 receivable and 3 payable entries give -1; 1 and 3, or 0 and 0, give 1.
    return st.column_int(0) == 0 && st.column_int(1) > 0 ? -1 : 1;
}

}  // namespace vantri
