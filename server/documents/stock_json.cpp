/*
 * Flattens one balance row or one ledger row, field by field, into a JSON object, holding no state
 * and making no queries.
 */
#include "documents/stock_json.h"

#include "core/money.h"

namespace vantri {

nlohmann::json stock_balance_to_json(const StockBalanceRow& row) {
    return {{"item_id", row.item_id},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"unit", row.unit},
            {"warehouse_code", row.warehouse_code},
            {"warehouse_name", row.warehouse_name},
            {"qty", format_qty(row.qty)},
            {"amount_cents", row.amount_cents}};
}

// Here qty is text from format_qty while amount_cents stays a plain integer in cents, so a reader
// must not scale the two alike.
nlohmann::json stock_ledger_row_to_json(const StockLedgerRow& row) {
    return {{"id", row.id},
            {"biz_type", row.biz_type},
            {"biz_time", row.biz_time},
            {"doc_no", row.doc_no},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"warehouse_name", row.warehouse_name},
            {"qty", format_qty(row.qty)},
            {"amount_cents", row.amount_cents}};
}

}  // namespace vantri
