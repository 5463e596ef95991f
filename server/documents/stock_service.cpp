/*
 * Answers both stock questions with one SELECT each, run inside a read callback that fills a
 * vector declared outside it and returned once the read ends. Filters are switched off by bound
 * values rather than by building different SQL, so the statement text stays constant.
 */
#include "documents/stock_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"

namespace vantri {

std::vector<StockBalanceRow> StockService::balances(std::int64_t warehouse_id, std::int64_t item_id,
                                                    bool hide_zero) const {
    std::vector<StockBalanceRow> rows;
    db_.read([&](sqlite3* c) {
        Stmt st(c, R"(SELECT i.id, i.code, i.name, i.unit, w.code, w.name, b.qty, b.amount_cents FROM stock_balance b JOIN item i ON i.id = b.item_id JOIN warehouse w ON w.id = b.warehouse_id WHERE i.is_deleted = 0 AND w.is_deleted = 0 AND (? = 0 OR b.warehouse_id = ?) AND (? = 0 OR b.item_id = ?) AND (? = 0 OR b.qty <> 0) ORDER BY i.code, w.code;)");
        // Each id is bound twice: item 7 gives (7 = 0 OR b.item_id = 7), while 0 makes the first
        // half true for every row.
        st.bind_int(1, warehouse_id).bind_int(2, warehouse_id).bind_int(3, item_id).bind_int(4, item_id);
        // With 1 bound, "? = 0" fails and b.qty <> 0 decides, so negative quantities still show.
        st.bind_int(5, hide_zero ? 1 : 0);
        while (st.step()) {
            // Filled by position: the SELECT's columns and the struct's fields must keep the same
            // order.
            rows.push_back({st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3),
                            st.column_text(4), st.column_text(5), st.column_int(6), st.column_int(7)});
        }
    });
    return rows;
}

std::vector<StockLedgerRow> StockService::ledger(std::int64_t item_id, int limit) const {
    std::vector<StockLedgerRow> rows;
    db_.read([&](sqlite3* c) {
        Stmt st(c, R"(SELECT l.id, l.biz_type, l.biz_time, h.doc_no, i.code, i.name, w.name, l.qty, l.amount_cents FROM stock_ledger l JOIN doc_header h ON h.id = l.doc_id JOIN item i ON i.id = l.item_id JOIN warehouse w ON w.id = l.warehouse_id WHERE (? = 0 OR l.item_id = ?) ORDER BY l.id DESC LIMIT ?;)");
        // SQLite takes a negative LIMIT as no limit.
        st.bind_int(1, item_id).bind_int(2, item_id).bind_int(3, limit);
        while (st.step()) {
            rows.push_back({st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3),
                            st.column_text(4), st.column_text(5), st.column_text(6), st.column_int(7),
                            st.column_int(8)});
        }
    });
    return rows;
}

}  // namespace vantri
