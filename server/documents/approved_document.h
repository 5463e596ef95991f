// Storing a new document directly in the approved state, on the connection of the
// caller's write transaction: saving with approval and converting an order both do it
// after validating the input. Draws the number, writes the header (approved with the
// creation stamp, version 0) and the lines, moves the stock line by line as approval
// does, and posts the receivable or payable entry. The caller has checked what it
// checks (credit) before, and writes its own audit row after. The input's request id is
// stored with `request_digest`.
#pragma once

#include <cstdint>
#include <string_view>

#include "documents/doc_records.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"

struct sqlite3;

namespace vantri {

CreatedDoc write_approved_document(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                                   std::int64_t id, std::string_view order_status, std::string_view request_digest);

}  // namespace vantri
