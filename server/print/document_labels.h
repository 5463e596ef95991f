// The Chinese labels a document print shows for stored codes. Unknown codes, the empty
// one included, are shown as they are.
#pragma once

#include <string>

namespace vantri {

// "DRAFT" 草稿, "APPROVED" 已审核, "VOIDED" 已作废.
std::string doc_status_label(const std::string& status);

// The business category of other receipts and issues: "GIFT" 赠品, "USAGE" 领用,
// "LOSS" 报损, "OPENING" 期初, "OTHER" 其他.
std::string other_category_label(const std::string& category);

}  // namespace vantri
