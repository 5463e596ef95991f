#include "documents/partner_key_filter.h"

#include "core/db/stmt.h"
#include "masterdata/partner_key.h"

#include <stdexcept>

namespace vantri {

std::string canonical_key_or_self(sqlite3* db, std::string_view key) {
    try {
        return canonical_partner_key(db, key);
    } catch (const std::out_of_range&) {
        return std::string(key);
    }
}

PartnerKeyFilter::PartnerKeyFilter(sqlite3* db, std::string_view partner_key) {
    if (partner_key.empty()) return;
    try {
        keys_ = partner_key_family(db, partner_key);
    } catch (const std::out_of_range&) {
        keys_ = {std::string(partner_key)};
    }
}

std::string PartnerKeyFilter::sql() const {
    if (keys_.empty()) return "";
    std::string text = " AND partner_key IN (";
    for (std::size_t i = 0; i < keys_.size(); ++i) text += i == 0 ? "?" : ", ?";
    return text + ")";
}

int PartnerKeyFilter::bind(Stmt& st, int first) const {
    for (const std::string& key : keys_) st.bind_text(first++, key);
    return first;
}

}  // namespace vantri
