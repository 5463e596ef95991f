// The customer credit check that runs inside the approval of a sales issue, after
// validation and before any stock move, on the connection of the approval's write
// transaction (so what is owed cannot change before the approval commits).
// The limit is the one of the customer's final partner, and what is owed is that whole
// group's: the unsettled rest of the open and partly settled receivables of every customer
// merged into the partner holding the limit (directly or through others), the partner's own
// among them, less what each paid ahead that no receivable took (an advance, or the rest
// of a receipt); undoing a merge gives each freed customer its own limit and debts again. The
// document counts once, as what its lines come to with tax (价税合计), the figure its
// receivable will carry. Over the limit: mode "reject" raises
// "CREDIT_LIMIT_EXCEEDED"; any other mode raises "CREDIT_LIMIT_WARNING", whose figures
// (credit_confirmation.h) name what is owed and the excess, unless the confirmation covers
// them, in which case an audit row "credit_over_limit" on "doc_header" records it.
// Owed plus the total outside int64 is "INVALID_INPUT" "金额超出范围".
#pragma once

#include <cstdint>
#include <string_view>

#include "documents/credit_confirmation.h"
#include "documents/doc_records.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"

struct sqlite3;

namespace vantri {

void check_credit_limit(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                        std::int64_t doc_id, const CreditConfirmation& confirmation,
                        std::string_view credit_limit_mode);

}  // namespace vantri
