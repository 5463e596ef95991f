// Partner keys as the finance code compares them. The counterparty condition of the
// finance lists: every key that names the same final partner as the chosen one
// (partner_key_family), as " AND partner_key IN (?, …)" with the keys bound in family
// order; an empty chosen key means every counterparty: no condition and nothing to bind.
// A key whose number is beyond 64 bits names no record here: it stands for itself alone
// instead of failing the request. On the connection of the caller's transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Stmt;

// canonical_partner_key, a key whose number is beyond 64 bits staying as it is.
std::string canonical_key_or_self(sqlite3* db, std::string_view key);

class PartnerKeyFilter {
public:
    PartnerKeyFilter(sqlite3* db, std::string_view partner_key);

    // The condition's SQL text, "" without a chosen key.
    std::string sql() const;
    // Binds the keys from parameter `first` on; returns the next free parameter.
    int bind(Stmt& st, int first) const;

private:
    std::vector<std::string> keys_;
};

}  // namespace vantri
