// Posting the receivable or payable of an approved document: one ar_ap_entry row, born
// "OPEN" with nothing settled, on the connection of the approval's write transaction.
// Sales issues and returns post receivables (direction 1), purchase receipts and returns
// payables (direction -1), each for what its lines come to with tax (价税合计), however
// each price was typed; returns carry it negated. Other types post nothing, nor does a
// document without a counterparty record (partner_id 0): it is settled at the counter.
#pragma once

#include <cstdint>
#include <string_view>

#include "documents/doc_records.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"

struct sqlite3;

namespace vantri {

// partner_id is the input's (the customer or supplier id);
// name and key are the validated ones; both dates are the document date.
void post_ar_ap_entry(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                      std::int64_t doc_id, std::string_view doc_no);

}  // namespace vantri
