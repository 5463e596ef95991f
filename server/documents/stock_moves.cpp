/*
 * Turns document lines into stock ledger rows and matching balance updates, costed from the
 * balance as it stands when each line is handled. move_document_stock walks the lines,
 * move_line_stock picks a handler by stock kind, and the handlers write through record_stock_move,
 * which inserts the ledger row and then calls apply_balance_change. A line sees the balance left
 * by the lines before it, so line order can change costs. A refusal is an AppError that may come
 * after earlier lines were written, and no transaction is opened here, so the caller must hold one
 * to undo them.
 */
#include "documents/stock_moves.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/money.h"
#include "core/settings.h"
#include "core/text/time_text.h"
#include "documents/difference_adjustments.h"
#include "documents/doc_validation.h"
#include "documents/line_amounts.h"
#include "documents/zero_stock.h"

#include <sqlite3.h>

#include <string>

namespace vantri {

namespace {

constexpr std::int64_t kQtyScale = 10'000;  // stored quantity of one unit

// "第 <n> 行 <code> <name>", as a refusal names a document line's item.
std::string line_label(sqlite3* db, std::size_t line_no, std::int64_t item_id) {
    // Line number 0 means the move has no document line to name, and the label is then the item
    // alone.
    return (line_no > 0 ? "第 " + std::to_string(line_no) + " 行 " : std::string()) + item_label(db, item_id);
}

// A purchase or a purchase return carries the money typed on its line: at price 0 it
// would book goods without their cost, so the price must be typed.
void require_typed_price(sqlite3* db, const DocType& type, std::size_t line_no, const DocLineInput& line) {
    if (line.price_cents != 0 || (type.code != "PUR_IN" && type.code != "PUR_RET")) return;
    throw AppError("STOCK_PRICE_ZERO", line_label(db, line_no, line.item_id) + " 的单价为 0，" + type.name +
                                           "按单价计成本，请填写单价后再保存");
}

// The units a ledger row carried its cost for: all of an inbound row's; of an outbound
// row, those that were on hand (the part issued past zero left at nothing).
std::int64_t costed_units(sqlite3* db, std::int64_t row_id, std::int64_t warehouse_id, std::int64_t item_id,
                          std::int64_t qty) {
    if (qty > 0) return qty;
    // Ids must grow in the order rows are written: the sum from row_id onward is everything that
    // happened since just before that row, the row itself included.
    Stmt since(db, R"(SELECT COALESCE(SUM(qty), 0) FROM stock_ledger WHERE item_id = ? AND warehouse_id = ? AND id >= ?;)");
    since.bind_int(1, item_id).bind_int(2, warehouse_id).bind_int(3, row_id);
    since.step();
    // Rolls the current balance back to just before the row. With 20,000 on hand now and -30,000
    // moved since, 50,000 was there before; an issue of 80,000 then carried cost for 50,000 only.
    const std::int64_t before = read_stock_balance(db, warehouse_id, item_id).qty - since.column_int(0);
    return costed_units_of_issue(-qty, before);
}

// The unit cost at which the item last left the pair with a cost, applied to `qty`; with
// none there, that of the item's latest move with a cost in any warehouse; 0 when the
// item never had one.
std::int64_t last_cost_of_qty(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id, std::int64_t qty) {
    // Issues that left at no cost are skipped, since they tell nothing about what the goods were
    // worth.
    Stmt left(db, R"(SELECT id, warehouse_id, qty, amount_cents FROM stock_ledger
WHERE item_id = ? AND warehouse_id = ? AND qty < 0 AND amount_cents < 0 ORDER BY id DESC LIMIT 1;)");
    left.bind_int(1, item_id).bind_int(2, warehouse_id);
    // Requiring the same sign on quantity and amount, both non-zero, leaves out pure value
    // adjustments, which have quantity 0 and so give no unit cost.
    Stmt any(db, R"(SELECT id, warehouse_id, qty, amount_cents FROM stock_ledger
WHERE item_id = ? AND qty <> 0 AND amount_cents <> 0 AND (qty > 0) = (amount_cents > 0) ORDER BY id DESC LIMIT 1;)");
    any.bind_int(1, item_id);
    Stmt* last = &left;
    if (!left.step()) {
        // The wider query is stepped only when this warehouse has no costed issue, so the pair's
        // own history wins over a newer move elsewhere.
        if (!any.step()) return 0;
        last = &any;
    }
    // An issue stores a negative amount, so the sign is dropped before sharing. An issue of 30,000
    // for 600 cents gives 400 cents for a return of 20,000.
    const std::int64_t amount = last->column_int(3);
    const std::int64_t units = costed_units(db, last->column_int(0), last->column_int(1), item_id, last->column_int(2));
    return share_of_amount(amount < 0 ? -amount : amount, qty, units);
}

void inbound_or_outbound(sqlite3* db, const DocType& type, const StockMoveContext& at, std::int64_t line_id,
                         std::size_t line_no, const DocLineInput& line) {
    const bool outbound = type.stock_kind == kStockOutbound;
    require_typed_price(db, type, line_no, line);
    // Read before the move is recorded, because the cost must come from the balance the goods join
    // or leave.
    const StockBalance b = read_stock_balance(db, at.warehouse_id, line.item_id);
    // With negative stock allowed the check is skipped and an issue may take the pair below zero.
    if (outbound && !negative_stock_allowed(db)) require_stock(db, at.warehouse_id, line.item_id, line.qty);
    const CostBasis basis = read_cost_basis(db);
    // A sales return into a pair that holds nothing comes back at the cost it left at.
    const std::int64_t cost = type.code == "SAL_RET" && b.qty <= 0
                                  ? last_cost_of_qty(db, at.warehouse_id, line.item_id, line.qty)
                              : type.line_cost ? type.line_cost(line, b.qty, b.amount_cents, basis)
                                               : 0;
    // Line quantity and cost are handled as magnitudes up to here; the direction is put on both
    // together, so the ledger row's quantity and amount agree in sign.
    record_stock_move(db, {type.code, at.doc_id, line_id, at.warehouse_id, line.item_id, at.biz_time,
                           outbound ? -line.qty : line.qty, outbound ? -cost : cost, line_no});
}

void transfer(sqlite3* db, const DocType& type, const StockMoveContext& at, std::int64_t line_id,
              std::size_t line_no, const DocLineInput& line) {
    // Applies even when negative stock is allowed, so the average below is taken from a balance
    // that covers the whole quantity.
    require_stock(db, at.warehouse_id, line.item_id, line.qty);
    const StockBalance b = read_stock_balance(db, at.warehouse_id, line.item_id);
    // Worked out once, before the source row changes the balance, and used for both halves: moving
    // 4 of 10 units worth 1,000 cents takes 400 out and brings 400 in, before any zero-stock
    // difference record_stock_move adds.
    const std::int64_t cost = average_cost_of_qty(line.qty, b.qty, b.amount_cents);
    const std::string in_type = type.code + "_IN";
    // The issuing half keeps the plain type code and the receiving half gets the "_IN" suffix,
    // which tells apart two rows sharing one document line.
    record_stock_move(db, {type.code, at.doc_id, line_id, at.warehouse_id, line.item_id, at.biz_time, -line.qty, -cost,
                           line_no});
    record_stock_move(db, {in_type, at.doc_id, line_id, at.target_warehouse_id, line.item_id, at.biz_time, line.qty, cost,
                           line_no});
}

// The line's qty is the counted quantity; the difference to the balance moves. A surplus
// on a positive balance is valued at the average (never above the balance amount), on an
// empty or negative one at the line's price.
void stock_count(sqlite3* db, const DocType& type, const StockMoveContext& at, std::int64_t line_id,
                 std::size_t line_no, const DocLineInput& line) {
    const StockBalance b = read_stock_balance(db, at.warehouse_id, line.item_id);
    // A count that matches the book leaves no ledger row at all.
    if (b.qty == line.qty) return;
    const std::int64_t diff = checked_sub(line.qty, b.qty, "数量超出范围");
    std::int64_t cost = 0;
    if (diff < 0) {
        // A shortage leaves at the average: 10 units worth 1,000 cents counted as 7 give a
        // difference of -3 units and a cost of -300.
        cost = -average_cost_of_qty(-diff, b.qty, b.amount_cents);
    } else if (b.qty <= 0) {
        // Counted goods left on hand are valued at the typed price: it must be typed.
        if (line.price_cents == 0 && line.qty > 0) {
            throw AppError("STOCK_PRICE_ZERO", line_label(db, line_no, line.item_id) + " 盘盈 " + format_qty(diff) +
                                                   " 的单价为 0，盘点后结存 " + format_qty(line.qty) +
                                                   " 将没有成本：请填写盘盈单价后再保存");
        }
        // The price covers the whole difference, including the part that fills a negative balance:
        // from -2 to a count of 3, 5 units are valued. A count of 0 on a negative balance may have
        // price 0, as no goods remain to be valued.
        cost = line_amount_cents(diff, line.price_cents);
    } else {
        cost = average_cost_of_qty(diff, b.qty, b.amount_cents);
    }
    // The sign of the difference picks the suffix; it can't be 0 here because equal quantities
    // returned earlier.
    const std::string biz_type = type.code + (diff > 0 ? "_IN" : "_OUT");
    record_stock_move(db, {biz_type, at.doc_id, line_id, at.warehouse_id, line.item_id, at.biz_time, diff, cost,
                           line_no});
}

void cost_adjustment(sqlite3* db, const DocType& type, const StockMoveContext& at, std::int64_t line_id,
                     std::size_t line_no, const DocLineInput& line) {
    // The warehouse comes from the line, not from the document context as in the other handlers,
    // so one adjustment can cover several warehouses.
    require_active_warehouse(db, line.warehouse_id);
    require_difference_as_drafted(db, at.doc_id, line_no, line);
    const StockBalance b = read_stock_balance(db, line.warehouse_id, line.item_id);
    const std::int64_t amount = checked_add(b.amount_cents, line.adjust_cents);
    // At zero quantity the only adjustment let through is one that brings a leftover amount to
    // exactly 0.
    if (b.qty == 0 && amount != 0) throw AppError("INVALID_INPUT", "零库存不能有结存金额，请用盘点单处理");
    if (b.qty < 0 && amount != 0) {
        throw AppError("INVALID_INPUT", "第 " + std::to_string(line_no) + " 行 " + item_label(db, line.item_id) +
                                            " 结存为负（" + format_qty(b.qty) +
                                            "），负库存没有结存金额，不能调整成本：请先入库补足库存后再调整");
    }
    if (amount < 0) throw AppError("INVALID_INPUT", "调整后结存金额不能为负");
    // Goods on hand carry a cost of at least a cent a unit: a write-down below it would
    // leave them leaving the stock at nothing.
    const std::int64_t least = b.qty / kQtyScale + (b.qty % kQtyScale > 0 ? 1 : 0);
    // The floor is the quantity in units rounded up, in cents: 25,000 is 2.5 units, so at least 3
    // cents must remain.
    if (b.qty > 0 && amount < least) {
        throw AppError("INVALID_INPUT", "第 " + std::to_string(line_no) + " 行 " + item_label(db, line.item_id) +
                                            " 调整后结存 " + format_qty(b.qty) + " 的金额为 " + format_cents(amount) +
                                            " 元，不足每单位 0.01 元，之后出库、调拨或盘亏都将没有成本；调整后金额至少应为 " +
                                            format_cents(least) + " 元");
    }
    // Quantity 0 makes this a pure value row; record_stock_move writes nothing if the amount is 0
    // as well.
    record_stock_move(db, {type.code, at.doc_id, line_id, line.warehouse_id, line.item_id, at.biz_time, 0,
                           line.adjust_cents, line_no});
}

// A move that would leave goods on hand with a value below 0: it takes out more than the
// pair is worth (a purchase return above the goods' value, a reversal after the value fell).
[[noreturn]] void refuse_value_short(sqlite3* db, const StockMove& move, const StockBalance& b, std::int64_t change) {
    // The change is negative whenever this is reached from a non-negative balance, so it is
    // negated for display. The closing advice depends on line_no: a document line can have its
    // amount lowered, while a move without one is worded as a reversal.
    throw AppError("STOCK_WOULD_NEGATIVE",
                   "结存金额不足：" + line_label(db, move.line_no, move.item_id) + " 结存 " + format_qty(b.qty) +
                       "，金额 " + format_cents(b.amount_cents) + " 元，本次要减少 " + format_cents(-change) +
                       " 元，超过结存金额，剩下的 " + format_qty(b.qty + move.qty) + " 将没有成本。" +
                       (move.line_no > 0 ? "请把本行金额改为不超过 " + format_cents(b.amount_cents) +
                                               " 元，或先用成本调整单调增结存金额"
                                         : "请先用成本调整单调增结存金额后再反审核"));
}

}  // namespace

std::string item_label(sqlite3* db, std::int64_t item_id) {
    Stmt st(db, R"(SELECT code, name FROM item WHERE id = ?;)");
    st.bind_int(1, item_id);
    // An unknown item yields a blank label instead of an error, so building a refusal message
    // doesn't hide the refusal itself.
    if (!st.step()) return " ";
    return st.column_text(0) + " " + st.column_text(1);
}

StockBalance read_stock_balance(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id) {
    Stmt st(db, R"(SELECT qty, amount_cents FROM stock_balance WHERE warehouse_id = ? AND item_id = ?;)");
    st.bind_int(1, warehouse_id).bind_int(2, item_id);
    // A pair that never had stock has no row and reads as an empty balance; apply_balance_change
    // creates the row on the first move.
    if (!st.step()) return {};
    return {st.column_int(0), st.column_int(1)};
}

// Only the exact text "1" turns this on.
bool negative_stock_allowed(sqlite3* db) { return read_app_setting(db, "allow_negative_stock") == "1"; }

CostBasis read_cost_basis(sqlite3* db) {
    // Any setting other than "NET" falls back to INCLUSIVE.
    return read_app_setting(db, "cost_basis") == "NET" ? CostBasis::NET : CostBasis::INCLUSIVE;
}

void require_stock(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id, std::int64_t required) {
    const StockBalance b = read_stock_balance(db, warehouse_id, item_id);
    // Taking exactly what is on hand is allowed.
    if (b.qty >= required) return;
    throw AppError("STOCK_INSUFFICIENT", "库存不足：" + item_label(db, item_id) + " 可用 " + format_qty(b.qty) +
                                             "，需出库 " + format_qty(required));
}

void apply_balance_change(sqlite3* db, std::int64_t warehouse_id, std::int64_t item_id, std::int64_t qty_change,
                          std::int64_t amount_change) {
    const StockBalance b = read_stock_balance(db, warehouse_id, item_id);
    const std::int64_t qty = checked_add(b.qty, qty_change, "数量超出范围");
    const std::int64_t amount = checked_add(b.amount_cents, amount_change);
    // The setting relaxes the quantity rule only; an amount below 0 is refused either way.
    if ((qty < 0 && !negative_stock_allowed(db)) || amount < 0) {
        const std::string label = item_label(db, item_id);
        if (qty < 0) {
            throw AppError("STOCK_WOULD_NEGATIVE", "结存数量不能为负：" + label + " 当前结存 " + format_qty(b.qty) +
                                                       "，本次变动 " + format_qty(qty_change));
        }
        throw AppError("STOCK_WOULD_NEGATIVE", "结存金额不能为负：" + label + " 当前结存金额 " +
                                                   format_cents(b.amount_cents) + " 元，本次变动 " +
                                                   format_cents(amount_change) +
                                                   " 元。请先用成本调整单调增结存金额");
    }
    const std::string now = now_text();
    Stmt update(db, R"(UPDATE stock_balance SET qty = ?, amount_cents = ?, updated_at = ? WHERE warehouse_id = ? AND item_id = ?;)");
    update.bind_int(1, qty).bind_int(2, amount).bind_text(3, now).bind_int(4, warehouse_id).bind_int(5, item_id);
    update.run();
    // Must directly follow the update, since SQLite reports the count of the latest write. It
    // counts matched rows even if their values stay the same, so 0 means the pair has no row yet.
    if (sqlite3_changes(db) > 0) return;
    Stmt insert(db, R"(INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) VALUES (?, ?, ?, ?, ?);)");
    insert.bind_int(1, warehouse_id).bind_int(2, item_id).bind_int(3, qty).bind_int(4, amount).bind_text(5, now);
    insert.run();
}

void record_stock_move(sqlite3* db, const StockMove& move) {
    const StockBalance b = read_stock_balance(db, move.warehouse_id, move.item_id);
    // The difference is decided from the balance before this move, so the read above must come
    // first.
    const std::int64_t difference = zero_stock_difference(b.qty, b.amount_cents, move.qty, move.amount);
    const std::int64_t amount = checked_add(move.amount, difference);
    // What is added to the amount is taken off the cost difference, so their sum stays as the
    // caller gave it: -300 with a difference of -2 is stored as -302, and a cost difference of 0
    // becomes 2.
    const std::int64_t cost_diff = checked_sub(move.cost_diff, difference);
    if (move.qty == 0 && amount == 0) return;  // moves neither quantity nor value
    // Checked ahead of the insert and of apply_balance_change, whose own refusal can't name the
    // document line.
    if (checked_add(b.amount_cents, amount) < 0) refuse_value_short(db, move, b, amount);
    Stmt st(db, R"(INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, created_at, cost_diff_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)");
    st.bind_int(1, generate_id())
        .bind_int(2, move.doc_id)
        .bind_int(3, move.line_id)
        .bind_text(4, move.biz_type)
        .bind_text(5, move.biz_time)
        .bind_int(6, move.warehouse_id)
        .bind_int(7, move.item_id)
        .bind_int(8, move.qty)
        .bind_int(9, amount)
        .bind_text(10, now_text())
        .bind_int(11, cost_diff);
    st.run();
    // Balance and ledger row take the same quantity and the adjusted amount, which keeps the
    // balance equal to the sum of its rows; costed_units depends on that when it rolls back.
    apply_balance_change(db, move.warehouse_id, move.item_id, move.qty, amount);
}

void move_line_stock(sqlite3* db, const DocType& type, const StockMoveContext& at, std::int64_t line_id,
                     std::size_t line_no, const DocLineInput& line) {
    switch (type.stock_kind) {
        case kStockInbound:
        case kStockOutbound: inbound_or_outbound(db, type, at, line_id, line_no, line); break;
        case kStockTransfer: transfer(db, type, at, line_id, line_no, line); break;
        case kStockCount: stock_count(db, type, at, line_id, line_no, line); break;
        case kStockCostAdjust: cost_adjustment(db, type, at, line_id, line_no, line); break;
        // A type of any other stock kind passes through without touching stock.
        default: break;
    }
}

void require_unmoved_count(sqlite3* db, std::int64_t warehouse_id, const std::vector<DocLineInput>& lines) {
    std::string moved;
    for (const DocLineInput& line : lines) {
        // A line saved without a book quantity has nothing to compare with and is not checked.
        if (!line.book_qty) continue;
        const StockBalance b = read_stock_balance(db, warehouse_id, line.item_id);
        if (b.qty == *line.book_qty) continue;
        // All moved items are gathered before refusing, so the user sees them in one message.
        if (!moved.empty()) moved += "；";
        moved += item_label(db, line.item_id) + " 盘点时账面 " + format_qty(*line.book_qty) + "，现账面 " + format_qty(b.qty);
    }
    if (moved.empty()) return;
    throw AppError("STOCK_COUNT_MOVED", "盘点后库存已变动，请按现账面核对实盘数后重新保存：" + moved);
}

void move_document_stock(sqlite3* db, const DocType& type, const StockMoveContext& at,
                         const std::vector<DocLineInput>& lines, const std::vector<std::int64_t>& line_ids) {
    // Runs over the whole document before the first line is written, because recording a counted
    // line changes the very balance being compared.
    if (type.stock_kind == kStockCount) require_unmoved_count(db, at.warehouse_id, lines);
    for (std::size_t i = 0; i < lines.size() && i < line_ids.size(); ++i) {
        // Lines and ids are paired by index, and numbering starts at 1 because 0 stands for a move
        // without a line.
        move_line_stock(db, type, at, line_ids[i], i + 1, lines[i]);
    }
}

}  // namespace vantri
