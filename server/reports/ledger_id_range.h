// The smallest and largest id of the stock-ledger rows meeting some conditions, read from
// the (item_id, warehouse_id, biz_time, id) index without touching the table. Every
// ledger row names an existing item and warehouse (foreign keys), so that index read for
// every item (alias `i`) and warehouse (alias `w`) reaches every row (alias `l`); items
// and warehouses are taken in id order so that the seeks move forward through the index.
// Ids only narrow a later walk of the table: the conditions still decide which rows count.
// Runs on the caller's read connection.
#pragma once

#include "core/db/sql_params.h"

#include <cstdint>

struct sqlite3;

namespace vantri {

struct LedgerIdRange {
    std::int64_t first = 1;  // greater than `last` when no row meets the conditions
    std::int64_t last = 0;

    bool empty() const { return first > last; }
};

// `conditions` name only i.id, w.id and the index's columns of l.
LedgerIdRange ledger_id_range(sqlite3* conn, const SqlConditions& conditions);

}  // namespace vantri
