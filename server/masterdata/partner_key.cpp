/*
 * Translates between the textual keys of counterparties and partner ids. partner_key_number does
 * the parsing, partner_identity does the lookups and merge following, and canonical_partner_key
 * joins the two. partner_key_family builds on the canonical form to list the spellings under which
 * rows may be stored, and partner_key produces the key for a new row.
 */
#include "masterdata/partner_key.h"

#include <optional>

#include "core/db/stmt.h"
#include "masterdata/partner_identity.h"

namespace vantri {

namespace {

bool has_row(sqlite3* db, std::string_view sql, std::int64_t id) {
    Stmt st(db, sql);
    st.bind_int(1, id);
    return st.step();
}

std::string p_key(std::int64_t id) { return "P:" + std::to_string(id); }

}  // namespace

// "P:42" with prefix "P:" gives 42, while "P:", "P:4a" and "P:-4" give nothing.
std::optional<std::int64_t> partner_key_number(std::string_view key, std::string_view prefix) {
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view digits = key.substr(prefix.size());
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoll(std::string(digits));
}

std::string canonical_partner_key(sqlite3* db, std::string_view key) {
    if (const auto id = partner_key_number(key, "P:")) {
        // The row is checked first because final_partner_id returns an unknown id unchanged, which
        // would look like a resolved partner.
        if (has_row(db, R"SQL(SELECT 1 FROM partner WHERE id = ?;)SQL", *id)) return p_key(final_partner_id(db, *id));
        return std::string(key);
    }
    std::int64_t partner = 0;
    if (const auto id = partner_key_number(key, "C:")) {
        partner = resolve_partner_id(db, kCustomerSide, *id);
    } else if (const auto id = partner_key_number(key, "S:")) {
        partner = resolve_partner_id(db, kSupplierSide, *id);
    }
    // Keys of another form, such as "T:", leave partner at 0 and come back as they were.
    return partner > 0 ? p_key(partner) : std::string(key);
}

// If customer 12 is the final partner, 20 is a non-customer merged into it and supplier 3 is
// mapped to 20, then "S:3" gives "P:12", "P:20", "C:12", "S:3".
std::vector<std::string> partner_key_family(sqlite3* db, std::string_view key) {
    const std::string canonical = canonical_partner_key(db, key);
    const auto final_id = partner_key_number(canonical, "P:");
    if (!final_id) return {std::string(key)};

    const std::vector<std::int64_t> ids = merged_partner_ids(db, *final_id);
    std::vector<std::string> family;
    for (const std::int64_t id : ids) family.push_back(p_key(id));
    for (const std::int64_t id : ids) {
        // A customer shares its partner's id, so the flag alone decides and no map lookup is
        // needed.
        if (has_row(db, R"SQL(SELECT 1 FROM partner WHERE id = ? AND is_customer = 1;)SQL", id)) {
            family.push_back("C:" + std::to_string(id));
        }
    }
    for (const std::int64_t id : ids) {
        Stmt st(db, R"SQL(SELECT legacy_id FROM partner_legacy_map WHERE side = 'supplier' AND partner_id = ? ORDER BY legacy_id;)SQL");
        st.bind_int(1, id);
        while (st.step()) family.push_back("S:" + std::to_string(st.column_int(0)));
    }
    return family;
}

std::string partner_key(sqlite3* db, int side, std::int64_t id, const std::string& name, bool create) {
    if (id > 0) {
        const std::int64_t partner =
            create ? ensure_partner_for_legacy(db, side, id) : resolve_partner_id(db, side, id);
        if (partner > 0) return p_key(partner);
    }
    // Also reached with create set, when the id is not positive or its customer or supplier row
    // does not exist.
    return name.empty() ? "T:（未指定）" : "T:" + name;
}

}  // namespace vantri
