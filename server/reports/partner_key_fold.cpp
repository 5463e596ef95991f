/*
 * Loads the partners and the supplier map once, then folds stored partner keys from memory, so
 * later changes to those tables are not seen. fold() reads the number behind a key's prefix, finds
 * its partner and follows merges through final_partner; a key it cannot resolve comes back
 * unchanged. partner_name() expects a key already folded, since it follows no merges itself.
 */
#include "reports/partner_key_fold.h"

#include "core/db/stmt.h"
#include "masterdata/partner_key.h"

#include <optional>
#include <stdexcept>
#include <string_view>

namespace vantri {

namespace {

constexpr int kMaxMergeHops = 32;  // as final_partner_id follows them

// The number of a key of the form prefix + digits; none also beyond the 64-bit range,
// where the fold leaves the key as it is.
std::optional<std::int64_t> bounded_key_number(std::string_view key, std::string_view prefix) {
    try {
        return partner_key_number(key, prefix);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::string p_key(std::int64_t id) { return "P:" + std::to_string(id); }

}  // namespace

PartnerKeyFold::PartnerKeyFold(sqlite3* conn) {
    Stmt partners(conn, R"(SELECT id, merged_into, is_customer, name FROM partner;)");
    while (partners.step()) {
        partners_[partners.column_int(0)] = {partners.column_int(1), partners.column_int(2) == 1, partners.column_text(3)};
    }
    Stmt suppliers(conn, R"(SELECT legacy_id, partner_id FROM partner_legacy_map WHERE side = 'supplier';)");
    while (suppliers.step()) supplier_partner_[suppliers.column_int(0)] = suppliers.column_int(1);
}

std::int64_t PartnerKeyFold::final_partner(std::int64_t id) const {
    std::int64_t current = id;
    // The bound makes a cycle of merges end. With 4 merged into 7 and 7 into none, the second pass
    // returns 7.
    for (int hop = 0; hop < kMaxMergeHops; ++hop) {
        if (current <= 0) return current;
        const auto it = partners_.find(current);
        // An id without a partner row counts as not merged, so the walk stops there.
        const std::int64_t next = it == partners_.end() ? 0 : it->second.merged_into;
        if (next <= 0 || next == current) return current;
        current = next;
    }
    return current;
}

std::string PartnerKeyFold::fold(const std::string& key) const {
    if (const auto id = bounded_key_number(key, "P:")) {
        return partners_.contains(*id) ? p_key(final_partner(*id)) : key;
    }
    if (const auto id = bounded_key_number(key, "C:")) {
        const auto it = partners_.find(*id);
        return it != partners_.end() && it->second.is_customer ? p_key(final_partner(*id)) : key;
    }
    if (const auto id = bounded_key_number(key, "S:")) {
        // Unlike a "C:" number, which is looked up as a partner id directly, this one goes through
        // the map: with 12 mapped to an unmerged partner 40, "S:12" becomes "P:40".
        const auto it = supplier_partner_.find(*id);
        return it != supplier_partner_.end() && partners_.contains(it->second) ? p_key(final_partner(it->second)) : key;
    }
    return key;
}

std::string PartnerKeyFold::partner_name(const std::string& folded_key) const {
    const auto id = bounded_key_number(folded_key, "P:");
    if (!id) return "";
    const auto it = partners_.find(*id);
    return it == partners_.end() ? std::string() : it->second.name;
}

}  // namespace vantri
