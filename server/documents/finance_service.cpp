#include "documents/finance_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "documents/partner_key_filter.h"

namespace vantri {

std::vector<ArApRow> FinanceService::entries(int direction, std::string_view partner_key,
                                             std::string_view status) const {
    std::vector<ArApRow> rows;
    db_.read([&](sqlite3* c) {
        const PartnerKeyFilter keys(c, partner_key);
        Stmt st(c, R"(SELECT id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date, amount_cents, settled_cents, status FROM ar_ap_entry WHERE (? = 0 OR direction = ?))" +
                       keys.sql() +
                       R"( AND (CASE WHEN ? = '' THEN status <> 'VOIDED' ELSE status = ? END) ORDER BY biz_date DESC, id DESC;)");
        st.bind_int(1, direction).bind_int(2, direction);
        const std::string wanted(status);
        const int next = keys.bind(st, 3);
        st.bind_text(next, wanted).bind_text(next + 1, wanted);
        while (st.step()) {
            ArApRow r;
            r.id = st.column_int(0);
            r.doc_id = st.column_int(1);
            r.doc_no = st.column_text(2);
            r.doc_type = st.column_text(3);
            r.direction = static_cast<int>(st.column_int(4));
            r.partner_id = st.column_int(5);
            r.partner_name = st.column_text(6);
            r.partner_key = st.column_text(7);
            r.biz_date = st.column_text(8);
            r.due_date = st.column_text(9);
            r.amount_cents = st.column_int(10);
            r.settled_cents = st.column_int(11);
            r.outstanding_cents = r.amount_cents - r.settled_cents;
            r.status = st.column_text(12);
            rows.push_back(std::move(r));
        }
    });
    return rows;
}

// One statement, so that the entry's row, its indexes and its kept open sum change once.
void apply_allocation(sqlite3* db, std::int64_t entry_id, std::int64_t amount_cents) {
    Stmt st(db, R"(UPDATE ar_ap_entry SET settled_cents = settled_cents + ?1,
  status = CASE WHEN status = 'VOIDED' THEN status WHEN settled_cents + ?1 = 0 THEN 'OPEN'
                WHEN settled_cents + ?1 = amount_cents THEN 'SETTLED' ELSE 'PARTIAL' END
WHERE id = ?2;)");
    st.bind_int(1, amount_cents).bind_int(2, entry_id).run();
}

}  // namespace vantri
