// The ledger aggregates behind goods flow and the inventory summary. Both need every
// item and warehouse's quantity and value at the start of the period. A stored balance
// always equals the sum of its ledger rows, so that opening can be read two ways through
// the (item, warehouse, time) index: as the sum of the rows before the period, or as the
// stored balance less the rows from the period's start on. Each reads the period's rows
// plus one side of it, a table seek per row; recent periods thus read only recent rows.
// Rows from the period's start on mostly have the newest ids, so for the whole ledger
// they are better read as one id range in table order, the range's ends taken from the
// index. When either side would still be a large share of the ledger, one sequential
// scan of every row is cheaper. The query takes the cheapest, estimated from the
// ledger's ids, which follow time closely; all four give the same figures.
// Period: a row is before it when biz_time < from + " 00:00:00" (nothing is before an
// empty `from`), in it from there up to the end of the `to` day (no end when empty).
// Every ledger row counts, whatever its document's status; deleted items and warehouses
// too. Rows are listed when any figure is not 0, by item code (and warehouse code).
// Runs on the caller's read connection.
#pragma once

#include "reports/report_filter.h"
#include "reports/stock_report_rows.h"

#include <vector>

struct sqlite3;

namespace vantri {

enum class OpeningSource {
    Cheaper,        // whichever of the others costs least
    EarlierRows,    // the sum of the rows before the period
    StoredBalance,  // the stored balance less the rows from the period's start on
    LaterRowsRange,  // the same, those rows read as one id range in table order
    SingleScan,     // the sum of the rows before the period, all rows read in table order
};

OpeningSource cheaper_opening_source(sqlite3* conn, const ReportFilter& filter);

std::vector<GoodsFlowRow> query_goods_flow(sqlite3* conn, const ReportFilter& filter, OpeningSource source);
std::vector<InventorySummaryRow> query_inventory_summary(sqlite3* conn, const ReportFilter& filter,
                                                         OpeningSource source);

}  // namespace vantri
