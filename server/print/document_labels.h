// The Chinese labels a document print shows for stored codes. Unknown codes, the empty
// one included, are shown as they are. Business categories come from the stock reports'
// labels (reports/stock_labels.h).
#pragma once

#include <string>

namespace vantri {

// "DRAFT" 草稿, "APPROVED" 已审核, "VOIDED" 已作废.
std::string doc_status_label(const std::string& status);

}  // namespace vantri
