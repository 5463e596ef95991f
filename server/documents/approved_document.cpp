/*
 * Runs the steps of an approved save in the order their results are needed: the number goes into
 * the header and the receivable or payable entry, and the line ids go into the stock moves.
 */
#include "documents/approved_document.h"

#include "documents/ar_ap_posting.h"
#include "documents/doc_number.h"
#include "documents/doc_rows.h"
#include "documents/stock_moves.h"

#include <vector>

namespace vantri {

CreatedDoc write_approved_document(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                                   std::int64_t id, std::string_view order_status, std::string_view request_digest) {
    CreatedDoc created{id, next_doc_no(db, type.doc_no_prefix, v.doc_date), 0, "APPROVED", false};
    const std::int64_t warehouse_id = header_warehouse(type, in);
    insert_doc_header(db, id, created.doc_no, type.code, type.partner_kind, in, warehouse_id, v, true, order_status,
                      request_digest);
    std::vector<DocLineInput> lines = in.lines;
    const std::vector<std::int64_t> line_ids = insert_doc_lines(db, id, type, warehouse_id, lines);
    if (type.posts_stock) {
        move_document_stock(db, type, {id, in.warehouse_id, in.target_warehouse_id, v.biz_time}, lines, line_ids);
    }
    // Called for every type, because it returns by itself when the type has no direction or the
    // input has no partner id.
    post_ar_ap_entry(db, type, in, v, id, created.doc_no);
    return created;
}

}  // namespace vantri
