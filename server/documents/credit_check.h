// The customer credit check that runs inside the approval of a sales issue, after
// validation and before any stock move, on the connection of the approval's write
// transaction (so what the customer owes cannot change before the approval commits).
// Owed is the unsettled rest of the customer's open and partly settled receivables; the
// document counts once, as its own total. Over the limit: mode "reject" raises
// "CREDIT_LIMIT_EXCEEDED"; any other mode raises "CREDIT_LIMIT_WARNING" unless the user
// confirmed, in which case an audit row "credit_over_limit" on "doc_header" records it.
// Owed plus the total outside int64 is "INVALID_INPUT" "金额超出范围".
#pragma once

#include <cstdint>
#include <string_view>

#include "documents/doc_records.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"

struct sqlite3;

namespace vantri {

void check_credit_limit(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                        std::int64_t doc_id, bool confirm_over_credit, std::string_view credit_limit_mode);

}  // namespace vantri
