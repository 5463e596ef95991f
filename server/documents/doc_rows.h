// Writing, finding and reading document rows on the connection of the caller's
// transaction: the header row, the line rows with their amounts, tax and net, the
// idempotency lookup by request id, one document read back whole, and the texts and
// values that saving and changing a document share.
// Drafts, approval in one step and order conversion all store documents through these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/doc_records.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"

struct sqlite3;

namespace vantri {

class Stmt;

// The document that carries a request id, as it is now (`repeated` set), with the digest of
// the request that wrote it ("" on documents saved before digests were kept).
struct RequestedDoc {
    CreatedDoc doc;
    std::string digest;
};

// The document that carries this non-empty request id, whatever its type and status;
// DUPLICATE_REQUEST when another user stored it (require_own_request).
std::optional<RequestedDoc> find_by_request_id(sqlite3* db, std::string_view request_id);

// The stored lines of a document in line order, every field read back (line_id included).
std::vector<DocLineInput> read_doc_lines(sqlite3* db, std::int64_t doc_id);

// One document with its lines in line order, totals of net and tax summed; NOT_FOUND
// "单据不存在". Reads on the caller's connection, so a writer sees what it just wrote.
DocDetail read_doc_detail(sqlite3* db, std::int64_t id);

// The stored doc_header warehouse: the input's, except that a cost adjustment without one
// takes its first line's warehouse.
std::int64_t header_warehouse(const DocType& type, const DocInput& in);

// Binds, from index `first` on, the header values that saving and changing a draft both
// write, in this order: doc_date, warehouse_id (the one given), target_warehouse_id,
// partner_id, customer_id, customer, biz_category, salesperson_id, salesperson_name. For
// customer types the customer id goes to customer_id and its final partner (when it has
// one) to partner_id; for every other type partner_id is the input's and customer_id 0.
void bind_header_values(sqlite3* db, Stmt& st, int first, int partner_kind, const DocInput& in,
                       std::int64_t warehouse_id, const ValidatedDoc& v);

// Inserts the doc_header row; approved rows carry the creation stamp as approval stamp.
// The input's request id is stored with `request_digest`, the digest of its request.
void insert_doc_header(sqlite3* db, std::int64_t id, std::string_view doc_no, std::string_view type_code,
                       int partner_kind, const DocInput& in, std::int64_t warehouse_id, const ValidatedDoc& v,
                       bool approved, std::string_view order_status, std::string_view request_digest);

// Inserts the lines numbered from 1 with new ids (returned in line order) and leaves the
// resolved tax_rate_bp, net_cents and tax_cents in `lines`. Cost-adjustment lines store
// no amount, rate, net or tax. A stock-count line keeps the book quantity it was counted
// against: the one it carries, else the balance of the header warehouse (`warehouse_id`)
// now; no other type keeps one. A total of net, tax or net plus tax outside int64 raises
// "INVALID_INPUT" "金额超出范围".
std::vector<std::int64_t> insert_doc_lines(sqlite3* db, std::int64_t doc_id, const DocType& type,
                                           std::int64_t warehouse_id, std::vector<DocLineInput>& lines);

// The audit detail of a saved, changed or approved document:
// {"doc_type":"SAL_OUT","qty":"2","amount_cents":2468}.
std::string document_audit_detail(std::string_view type_code, std::int64_t total_qty, std::int64_t amount_cents);

}  // namespace vantri
