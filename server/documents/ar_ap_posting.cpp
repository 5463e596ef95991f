#include "documents/ar_ap_posting.h"

#include "core/db/stmt.h"
#include "core/id.h"
#include "core/request_context.h"

namespace vantri {

void post_ar_ap_entry(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                      std::int64_t doc_id, std::string_view doc_no) {
    // A document without a customer or supplier record (a walk-in sale, a name typed in
    // passing) is settled at the counter: nobody the receipts and payments page offers
    // would owe or be owed its total.
    if (type.ar_ap_direction == 0 || in.partner_id <= 0) return;
    const Stamp stamp = current_stamp();
    Stmt st(db, R"(INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date, amount_cents, settled_cents, status, created_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 'OPEN', ?, ?);)");
    st.bind_int(1, generate_id())
        .bind_int(2, doc_id)
        .bind_text(3, doc_no)
        .bind_text(4, type.code)
        .bind_int(5, type.ar_ap_direction)
        .bind_int(6, in.partner_id)
        .bind_text(7, v.partner_name)
        .bind_text(8, v.partner_key)
        .bind_text(9, v.doc_date)
        .bind_text(10, v.doc_date)
        .bind_int(11, type.is_return ? -v.total_with_tax_cents : v.total_with_tax_cents)
        .bind_text(12, stamp.at)
        .bind_text(13, stamp.by);
    st.run();
}

}  // namespace vantri
