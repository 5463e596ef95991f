/*
 * Finds both ends of the matching ids with one aggregate query.
 */
#include "reports/ledger_id_range.h"

#include "core/db/stmt.h"

namespace vantri {

LedgerIdRange ledger_id_range(sqlite3* conn, const SqlConditions& conditions) {
    // CROSS JOIN holds SQLite to this join order. With no match the defaults give 1 and 0, which
    // empty() reports as empty.
    Stmt range(conn, R"(SELECT COALESCE(MIN(l.id), 1), COALESCE(MAX(l.id), 0) FROM item i NOT INDEXED
CROSS JOIN warehouse w NOT INDEXED CROSS JOIN stock_ledger l ON l.item_id = i.id AND l.warehouse_id = w.id)" +
                          conditions.where + ";");
    conditions.bind(range);
    range.step();
    return {range.column_int(0), range.column_int(1)};
}

}  // namespace vantri
