// Folding many stored partner keys to their final partner in one go, for reports that
// group receivables and payables by counterparty: the partner table (ids, merge links,
// names, roles) and the suppliers' partner map are read once, then every key is folded
// in memory exactly as canonical_partner_key (masterdata/partner_key.h) folds it one
// query at a time: "P:" + the final partner for "P:", "C:" and "S:" keys that name one,
// any other key unchanged. A key whose number does not fit 64 bits names nobody here.
// Construct it inside the caller's read transaction.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace vantri {

class PartnerKeyFold {
public:
    explicit PartnerKeyFold(sqlite3* conn);

    std::string fold(const std::string& key) const;
    // The name of the partner a folded "P:" key names; "" when none or unnamed.
    std::string partner_name(const std::string& folded_key) const;

private:
    struct Partner {
        std::int64_t merged_into = 0;
        bool is_customer = false;
        std::string name;
    };
    std::int64_t final_partner(std::int64_t id) const;

    std::unordered_map<std::int64_t, Partner> partners_;
    std::unordered_map<std::int64_t, std::int64_t> supplier_partner_;  // legacy supplier id → partner id
};

}  // namespace vantri
