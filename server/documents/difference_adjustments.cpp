/*
 * Guards the cost adjustments drafted from a listed difference, at three points in a draft's life:
 * when one is made, when its lines are changed and when it is approved. A line counts as drafted
 * purely by carrying a book quantity, so the functions agree only as long as that mark survives
 * each edit. Nothing is kept between calls; the stored lines, the ledger and a fresh replay are
 * read each time.
 */
#include "documents/difference_adjustments.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/cost_recalc.h"
#include "documents/stock_moves.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace vantri {

namespace {

// A book quantity of 0 still marks the line as drafted, because presence is tested and not the
// value.
bool drafted(const DocLineInput& line) { return line.book_qty.has_value(); }

// "<code> <name>（<warehouse>）", as the words of this file name a pair.
std::string pair_label(sqlite3* db, std::int64_t item_id, std::int64_t warehouse_id) {
    Stmt st(db, R"(SELECT name FROM warehouse WHERE id = ?;)");
    st.bind_int(1, warehouse_id);
    return item_label(db, item_id) + "（" + (st.step() ? st.column_text(0) : std::string()) + "）";
}

}  // namespace

// The query leaves no document out, so this has to run before the new draft's own lines are
// stored; otherwise it would find them and refuse itself.
void require_no_open_difference_draft(sqlite3* db, const std::vector<DocLineInput>& lines) {
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    for (const DocLineInput& line : lines) {
        if (!drafted(line)) continue;
        if (!pairs.insert({line.item_id, line.warehouse_id}).second) {
            throw AppError("INVALID_INPUT", pair_label(db, line.item_id, line.warehouse_id) + " 的成本差异只能选择一次");
        }
        Stmt open(db, R"(SELECT h.id, h.doc_no FROM doc_line l JOIN doc_header h ON h.id = l.doc_id
WHERE l.item_id = ? AND l.warehouse_id = ? AND l.book_qty IS NOT NULL AND h.doc_type = 'CST_ADJ' AND h.status = 'DRAFT'
ORDER BY h.id LIMIT 1;)");
        open.bind_int(1, line.item_id).bind_int(2, line.warehouse_id);
        if (!open.step()) continue;
        throw AppError("COST_DIFFERENCE_DRAFTED",
                       pair_label(db, line.item_id, line.warehouse_id) + " 的成本差异已生成调整草稿 " +
                           open.column_text(1) + "，尚未审核：请审核或删除该草稿，本次未生成新草稿",
                       {{"doc_id", open.column_int(0)}});
    }
}

void require_difference_as_drafted(sqlite3* db, std::int64_t doc_id, std::size_t line_no, const DocLineInput& line) {
    if (!drafted(line)) return;
    // Ids grow with time: a ledger row of the pair above the document's id moved its book
    // after the draft was made.
    Stmt later(db, R"(SELECT COALESCE(h.doc_no, '') FROM stock_ledger l LEFT JOIN doc_header h ON h.id = l.doc_id
WHERE l.item_id = ? AND l.warehouse_id = ? AND l.id > ? ORDER BY l.id LIMIT 1;)");
    later.bind_int(1, line.item_id).bind_int(2, line.warehouse_id).bind_int(3, doc_id);
    const bool moved = later.step();
    // An id of 0 would widen the filter to every item or warehouse, so the search below still
    // matches both ids.
    const CostRecalcResult now = recalculate_on(db, line.item_id, line.warehouse_id);
    const auto listed = std::find_if(now.differences.begin(), now.differences.end(), [&](const auto& d) {
        return d.item_id == line.item_id && d.warehouse_id == line.warehouse_id;
    });
    // A pair that is not listed has no difference, so it counts as 0 and 0: a line adjusting 500
    // cents is then refused, since 0 is not 500.
    const std::int64_t qty_diff = listed == now.differences.end() ? 0 : listed->qty_diff;
    const std::int64_t amount_diff = listed == now.differences.end() ? 0 : listed->amount_diff_cents;
    if (!moved && qty_diff == 0 && amount_diff == line.adjust_cents) return;
    // The number is empty when the ledger row's document header is gone, and the message then
    // leaves out who moved the book.
    const std::string by = moved ? later.column_text(0) : std::string();
    const std::string listed_now =
        qty_diff != 0 ? "数量差异 " + format_qty(qty_diff) : "差异 " + format_cents(amount_diff) + " 元";
    const std::string drafted_text = "本草稿调整 " + format_cents(line.adjust_cents) + " 元";
    throw AppError("COST_DIFFERENCE_CHANGED",
                   "第 " + std::to_string(line_no) + " 行 " + pair_label(db, line.item_id, line.warehouse_id) +
                       (moved ? " 生成调整草稿后结存已" + (by.empty() ? std::string() : "由 " + by + " ") + "变动：" +
                                    drafted_text + "，成本重算核对现" + listed_now
                              : " " + drafted_text + "，与成本重算核对现" + listed_now + "不符") +
                       "。审核会重复或错调结存，请删除本草稿，重新核对后再生成");
}

// Must run while the stored lines still exist, before they are replaced. A line for a pair the
// draft did not hold stays typed.
void keep_drafted_books(sqlite3* db, std::int64_t doc_id, std::vector<DocLineInput>& lines) {
    Stmt st(db, R"(SELECT item_id, warehouse_id, book_qty FROM doc_line WHERE doc_id = ? AND book_qty IS NOT NULL;)");
    st.bind_int(1, doc_id);
    while (st.step()) {
        for (DocLineInput& line : lines) {
            if (!drafted(line) && line.item_id == st.column_int(0) && line.warehouse_id == st.column_int(1)) {
                line.book_qty = st.column_int(2);
            }
        }
    }
}

}  // namespace vantri
