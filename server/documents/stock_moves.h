// Stock moves: every change of stock_ledger and stock_balance goes through these
// functions, on the connection of the caller's write transaction. The moving-average
// unit cost of a (warehouse, item) pair is its balance amount over its balance quantity;
// every move carries its cost in cents, and a balance row only ever changes by a ledger
// row's quantity and amount, so a pair's balance equals the sum of its ledger rows.
// A pair at or below quantity 0 holds no value (zero_stock.h): an issue past zero moves
// goods at cost 0, an inbound into a pair below zero gives the cost of the goods it covers
// to the cost of goods, and a move leaving the pair at 0 leaves it at value 0; the row
// keeps what went to the cost of goods in cost_diff_cents. A sales return into a pair that
// holds nothing comes back at the unit cost the item last left that pair at, over the
// units that were on hand (else at its latest unit cost in any warehouse; 0 only for an
// item that never had one).
// Refusals are AppError raised before or after a write; the caller's rollback undoes it:
// "STOCK_INSUFFICIENT" (not enough to issue or transfer), "STOCK_WOULD_NEGATIVE" (goods
// left on hand would be worth less than nothing, or a quantity below 0 where negative
// stock is not allowed), "STOCK_PRICE_ZERO" (a purchase, a purchase return or a count
// surplus left on hand typed at price 0), "INVALID_INPUT" (cost adjustments; a balance
// outside int64: "数量超出范围" / "金额超出范围"), "STOCK_COUNT_MOVED" (the stock of a counted
// item moved after the count was made) and "COST_DIFFERENCE_CHANGED" (a cost adjustment
// drafted from a difference that is no longer what it takes out, difference_adjustments.h).
// Settings (allow_negative_stock, cost_basis) are read on the same connection when needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "documents/doc_records.h"
#include "documents/doc_types.h"

struct sqlite3;

namespace vantri {

struct StockBalance {
    std::int64_t qty = 0;
    std::int64_t amount_cents = 0;
};

// "<code> <name>" of the item, as the stock messages name it; a single blank when missing.
std::string item_label(sqlite3* db, std::int64_t item_id);

// The stored balance of the pair; (0, 0) when it has no row.
StockBalance read_stock_balance(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id);

// True only when the allow_negative_stock setting is exactly "1".
bool negative_stock_allowed(sqlite3* db);

// NET only when the cost_basis setting is exactly "NET".
CostBasis read_cost_basis(sqlite3* db);

// STOCK_INSUFFICIENT "库存不足：<code> <name> 可用 <qty>，需出库 <qty>" when the pair holds
// less than `required`.
void require_stock(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id, std::int64_t required);

// Adds the change to the pair's balance, creating its row on the first move.
void apply_balance_change(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id, std::int64_t qty_change,
                          std::int64_t amount_change);

struct StockMove {
    std::string_view biz_type;
    std::int64_t doc_id = 0;
    std::int64_t line_id = 0;
    std::int64_t warehouse_id = 0;
    std::int64_t item_id = 0;
    std::string_view biz_time;
    std::int64_t qty = 0;     // signed: positive in, negative out, 0 for a cost adjustment
    std::int64_t amount = 0;  // signed cost of the move
    std::size_t line_no = 0;  // the document line's number (from 1) as a refusal names it; 0 none
    std::int64_t cost_diff = 0;  // cost of goods its rule already books (a reversal's counter-row)
};

// One ledger row and its balance change. `amount` is the move's own value; the row and the
// pair take it with the zero-stock difference, which the row's cost_diff_cents keeps
// (added to `cost_diff`). A move of no quantity and no value writes nothing; one that
// would leave goods on hand worth less than nothing is refused with STOCK_WOULD_NEGATIVE
// "结存金额不足：第 <n> 行 <code> <name> 结存 …，金额 … 元，本次减少 … 元…", naming the way on.
void record_stock_move(sqlite3* db, const StockMove& move);

// Where a document's lines move stock: the header's warehouses and the approval time.
struct StockMoveContext {
    std::int64_t doc_id = 0;
    std::int64_t warehouse_id = 0;
    std::int64_t target_warehouse_id = 0;
    std::string_view biz_time;
};

// Every move of one line (numbered `line_no` from 1) by the type's stock kind: inbound,
// outbound, transfer (two rows), stock count (none when the count equals the balance) or
// cost adjustment (in the line's own warehouse; refused with INVALID_INPUT when it would
// leave stock on hand worth less than a cent a unit). Orders move nothing.
void move_line_stock(sqlite3* db, const DocType& type, const StockMoveContext& at, std::int64_t line_id,
                     std::size_t line_no, const DocLineInput& line);

// A stock count whose kept book quantities no longer match the balances is refused before
// anything moves: STOCK_COUNT_MOVED "盘点后库存已变动…" naming each such item with the
// book quantity it was counted against and the one now. A line without a kept quantity
// counts against the balance it meets.
void require_unmoved_count(sqlite3* db, std::int64_t warehouse_id, const std::vector<DocLineInput>& lines);

// move_line_stock for each line in order, the n-th line with the n-th id; a stock count is
// first checked by require_unmoved_count.
void move_document_stock(sqlite3* db, const DocType& type, const StockMoveContext& at,
                         const std::vector<DocLineInput>& lines, const std::vector<std::int64_t>& line_ids);

}  // namespace vantri
