#include "documents/order_progress.h"

#include "core/db/stmt.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vantri {

std::string settle_order_status(sqlite3* db, std::int64_t order_id) {
    Stmt open(db, R"(SELECT COUNT(*) FROM doc_line WHERE doc_id = ? AND converted_qty < qty;)");
    open.bind_int(1, order_id);
    open.step();
    std::string status = open.column_int(0) > 0 ? "CONFIRMED" : "CONVERTED";
    Stmt(db, R"(UPDATE doc_header SET order_status = ? WHERE id = ?;)").bind_text(1, status).bind_int(2, order_id).run();
    return status;
}

void give_back_converted_qty(sqlite3* db, std::int64_t doc_id) {
    std::vector<std::pair<std::int64_t, std::int64_t>> sources;
    {
        Stmt st(db, R"(SELECT source_order_line_id, qty FROM doc_line WHERE doc_id = ? AND source_order_line_id > 0;)");
        st.bind_int(1, doc_id);
        while (st.step()) sources.emplace_back(st.column_int(0), st.column_int(1));
    }
    std::vector<std::int64_t> orders;
    for (const auto& [order_line_id, qty] : sources) {
        Stmt(db, R"(UPDATE doc_line SET converted_qty = MAX(converted_qty - ?, 0) WHERE id = ?;)")
            .bind_int(1, qty)
            .bind_int(2, order_line_id)
            .run();
        Stmt owner(db, R"(SELECT doc_id FROM doc_line WHERE id = ?;)");
        owner.bind_int(1, order_line_id);
        if (!owner.step()) continue;
        const std::int64_t order_id = owner.column_int(0);
        if (std::find(orders.begin(), orders.end(), order_id) == orders.end()) orders.push_back(order_id);
    }
    for (const std::int64_t order_id : orders) {
        Stmt st(db, R"(SELECT order_status FROM doc_header WHERE id = ?;)");
        st.bind_int(1, order_id);
        if (!st.step() || st.column_text(0) == "CLOSED") continue;
        settle_order_status(db, order_id);
    }
}

}  // namespace vantri
