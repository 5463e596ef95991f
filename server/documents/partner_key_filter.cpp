#include "documents/partner_key_filter.h"

#include "core/stmt.h"
#include "masterdata/partner_key.h"

namespace vantri {

PartnerKeyFilter::PartnerKeyFilter(sqlite3* db, std::string_view partner_key) {
    if (!partner_key.empty()) keys_ = partner_key_family(db, partner_key);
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
