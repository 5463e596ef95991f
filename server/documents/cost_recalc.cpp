#include "documents/cost_recalc.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id_pair_hash.h"
#include "core/money.h"
#include "documents/line_amounts.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantri {

namespace {

using Pair = IdPair;  // (warehouse id, item id)

struct Totals {
    std::int64_t qty = 0;
    std::int64_t amount = 0;
};

// How a cost-adjustment row is replayed, by what its line is.
enum class Adjustment : std::uint8_t {
    kTyped,    // typed by hand: at its stored amount
    kDrafted,  // drafted from a difference (it carries a book quantity): at nothing
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// What a document line's earlier rows left for its later ones: the first cost F (the
// replayed value of its first re-costed row) and the inbound cost N (of its "_IN" row).
struct LineCosts {
    static constexpr std::uint8_t kFirst = 1;
    static constexpr std::uint8_t kInbound = 2;

    std::int64_t first = 0;
    std::int64_t inbound = 0;
    std::uint8_t flags = 0;
};

// The running totals of every pair and the remembered costs of every line, fed the
// ledger rows in id order.
class LedgerReplay {
public:
    struct Row {
        std::int64_t warehouse_id;
        std::int64_t item_id;
        std::int64_t qty;     // x
        std::int64_t amount;  // s, the stored amount
        std::string_view biz_type;
        std::int64_t doc_line_id;
        std::int64_t price;  // p, 0 when the line is gone
        Adjustment adjustment;
        std::int64_t added_tax_bp;  // the line's rate when its price excludes tax; else 0
    };

    void replay(const Row& r) {
        Totals& t = totals_of({r.warehouse_id, r.item_id});
        const std::int64_t v = replayed_value(r, t, [&]() -> LineCosts& { return lines_[r.doc_line_id]; });
        t.qty = checked_add(t.qty, r.qty, "数量超出范围");
        t.amount = checked_add(t.amount, v);
    }

    const std::unordered_map<Pair, Totals, IdPairHash>& totals() const { return totals_; }

private:
    static std::int64_t remember_first(LineCosts& line, std::int64_t v) {
        line.first = v;
        line.flags |= LineCosts::kFirst;
        return v;
    }
    static std::int64_t minus_first_or(const LineCosts& line, std::int64_t stored) {
        return (line.flags & LineCosts::kFirst) != 0 ? -line.first : stored;
    }

    // A purchase return leaves at its line's own value: quantity × price, with the line's
    // tax added when the price excludes it and the stock is valued with tax. Which basis
    // booked a row is not kept, so a row at either value is at its rule's value.
    static std::int64_t purchase_return_value(const Row& r) {
        const std::int64_t typed = line_amount_cents(r.qty, r.price);
        const std::int64_t taxed = with_added_tax(typed, r.added_tax_bp);
        return r.amount == taxed ? taxed : typed;
    }

    // `line` gives the row's document line costs; rows that neither need nor leave one
    // never ask for it.
    template <typename Line>
    static std::int64_t replayed_value(const Row& r, const Totals& t, Line line) {
        const std::int64_t x = r.qty;
        if (x > 0) {
            if (r.biz_type == "STK_CNT_IN") {
                return remember_first(line(), t.qty > 0 ? average_cost_of_qty(x, t.qty, t.amount)
                                                        : line_amount_cents(x, r.price));
            }
            if (ends_with(r.biz_type, "_IN")) {
                LineCosts& costs = line();
                costs.inbound = minus_first_or(costs, r.amount);
                costs.flags |= LineCosts::kInbound;
                return costs.inbound;
            }
            if (r.biz_type == "SAL_RET") {
                return remember_first(line(), t.qty > 0 ? average_cost_of_qty(x, t.qty, t.amount) : 0);
            }
            return r.amount;
        }
        if (x < 0) {
            if (r.biz_type == "STK_CNT_IN_REVERSE") return minus_first_or(line(), r.amount);
            if (ends_with(r.biz_type, "_IN_REVERSE")) {
                const LineCosts& costs = line();
                return (costs.flags & LineCosts::kInbound) != 0 ? -costs.inbound : r.amount;
            }
            if (ends_with(r.biz_type, "REVERSE")) return minus_first_or(line(), r.amount);
            return remember_first(line(), r.biz_type == "PUR_RET" ? purchase_return_value(r)
                                                                  : -average_cost_of_qty(-x, t.qty, t.amount));
        }
        // An adjustment drafted from a difference brings the book to the replay: the replay
        // stays where it was, and so does it when the adjustment is reversed.
        return r.adjustment == Adjustment::kDrafted ? 0 : r.amount;
    }

    Totals& totals_of(const Pair& pair) {
        if (last_ == nullptr || last_pair_ != pair) {
            last_ = &totals_[pair];
            last_pair_ = pair;
        }
        return *last_;
    }

    std::unordered_map<Pair, Totals, IdPairHash> totals_;
    std::unordered_map<std::int64_t, LineCosts> lines_;
    Totals* last_ = nullptr;
    Pair last_pair_{};
};

// The ledger rows a pair's replay depends on: those of its item in every warehouse, since
// a transfer's in row takes the cost its out row was replayed at in the sending warehouse.
// So a pair is replayed the same whatever the filter. Only a filter of one warehouse
// alone still reads every item that moved there.
std::string replay_filter(std::int64_t item_id, std::int64_t warehouse_id) {
    if (item_id > 0) return recalc_filter(item_id, 0, "l.");
    if (warehouse_id > 0) {
        // The unary plus keeps the item index out of it: one scan in id order, each row's
        // item looked up among those of the warehouse.
        return " AND +l.item_id IN (SELECT item_id FROM stock_ledger WHERE warehouse_id = " + std::to_string(warehouse_id) + ")";
    }
    return {};
}

// Gives each listed pair the approved adjustments that an older release booked and the
// update could not tell drafted or typed (read through their partial index), and the words
// naming them.
void name_earlier_adjustments(sqlite3* c, std::vector<CostRecalcDifference>& differences) {
    std::unordered_map<Pair, std::vector<std::string>, IdPairHash> earlier;
    for (Stmt st(c, R"(SELECT d.warehouse_id, d.item_id, h.doc_no FROM doc_line d JOIN doc_header h ON h.id = d.doc_id
WHERE d.adjust_origin_unknown <> 0 AND h.status = 'APPROVED' ORDER BY h.id, d.line_no;)");
         st.step();) {
        std::vector<std::string>& nos = earlier[{st.column_int(0), st.column_int(1)}];
        std::string no = st.column_text(2);
        if (std::find(nos.begin(), nos.end(), no) == nos.end()) nos.push_back(std::move(no));
    }
    if (earlier.empty()) return;
    for (CostRecalcDifference& d : differences) {
        const auto found = earlier.find({d.warehouse_id, d.item_id});
        if (found == earlier.end()) continue;
        d.earlier_adjustments = found->second;
        std::string nos;
        for (const std::string& no : d.earlier_adjustments) nos += (nos.empty() ? "" : "、") + no;
        d.note = "旧版本审核的成本调整单 " + nos + " 可能已调整过此差异（无法判断它是生成的调整草稿还是手工录入），请先核对该单，以免重复调整";
    }
}

}  // namespace

std::string recalc_filter(std::int64_t item_id, std::int64_t warehouse_id, std::string_view prefix) {
    std::string filter;
    if (item_id > 0) filter += " AND " + std::string(prefix) + "item_id = " + std::to_string(item_id);
    if (warehouse_id > 0) filter += " AND " + std::string(prefix) + "warehouse_id = " + std::to_string(warehouse_id);
    return filter;
}

CostRecalcResult recalculate_on(sqlite3* c, std::int64_t item_id, std::int64_t warehouse_id) {
    CostRecalcResult result;
    std::unordered_map<std::int64_t, std::pair<std::string, std::string>> items;
    for (Stmt st(c, R"(SELECT id, code, name FROM item;)"); st.step();) {
        items[st.column_int(0)] = {st.column_text(1), st.column_text(2)};
    }
    std::unordered_map<std::int64_t, std::string> warehouses;
    for (Stmt st(c, R"(SELECT id, name FROM warehouse;)"); st.step();) warehouses[st.column_int(0)] = st.column_text(1);

    std::map<Pair, Totals> book;
    for (Stmt st(c, R"(SELECT warehouse_id, item_id, qty, amount_cents FROM stock_balance WHERE 1 = 1)" +
                        recalc_filter(item_id, warehouse_id, " ") + ";");
         st.step();) {
        book[{st.column_int(0), st.column_int(1)}] = {st.column_int(2), st.column_int(3)};
    }

    LedgerReplay replay;
    Stmt rows(c, R"(SELECT l.warehouse_id, l.item_id, l.qty, l.amount_cents, l.biz_type, l.doc_line_id, COALESCE(d.price_cents, 0), d.adjust_cents <> 0 AND d.book_qty IS NOT NULL, CASE WHEN d.price_includes_tax = 0 THEN d.tax_rate_bp ELSE 0 END FROM stock_ledger l LEFT JOIN doc_line d ON d.id = l.doc_line_id WHERE 1 = 1)" +
                     replay_filter(item_id, warehouse_id) + " ORDER BY l.id;");
    while (rows.step()) {
        const std::string biz_type = rows.column_text(4);
        replay.replay({rows.column_int(0), rows.column_int(1), rows.column_int(2), rows.column_int(3), biz_type,
                       rows.column_int(5), rows.column_int(6),
                       rows.column_int(7) != 0 ? Adjustment::kDrafted : Adjustment::kTyped, rows.column_int(8)});
        if (warehouse_id <= 0 || rows.column_int(0) == warehouse_id) ++result.ledger_rows;
    }

    std::vector<Pair> pairs;
    pairs.reserve(book.size() + replay.totals().size());
    for (const auto& [pair, totals] : book) pairs.push_back(pair);
    for (const auto& [pair, totals] : replay.totals()) {
        if (warehouse_id <= 0 || pair.first == warehouse_id) pairs.push_back(pair);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    result.item_count = static_cast<std::int64_t>(pairs.size());

    for (const Pair& pair : pairs) {
        const auto b = book.find(pair);
        const Totals stored = b == book.end() ? Totals{} : b->second;
        const auto r = replay.totals().find(pair);
        const Totals replayed = r == replay.totals().end() ? Totals{} : r->second;
        if (stored.qty == replayed.qty && stored.amount == replayed.amount) continue;
        CostRecalcDifference d;
        d.warehouse_id = pair.first;
        d.item_id = pair.second;
        if (const auto it = items.find(d.item_id); it != items.end()) {
            d.item_code = it->second.first;
            d.item_name = it->second.second;
        }
        if (const auto it = warehouses.find(d.warehouse_id); it != warehouses.end()) d.warehouse_name = it->second;
        d.book_qty = stored.qty;
        d.book_amount_cents = stored.amount;
        d.replay_qty = replayed.qty;
        d.replay_amount_cents = replayed.amount;
        d.qty_diff = checked_sub(replayed.qty, stored.qty, "数量超出范围");
        d.amount_diff_cents = checked_sub(replayed.amount, stored.amount);
        if (d.qty_diff != 0) ++result.qty_difference_count;
        result.differences.push_back(std::move(d));
    }
    result.difference_count = static_cast<std::int64_t>(result.differences.size());
    if (!result.differences.empty()) name_earlier_adjustments(c, result.differences);
    return result;
}

CostRecalcResult CostRecalcService::recalculate(std::int64_t item_id, std::int64_t warehouse_id) const {
    CostRecalcResult result;
    db_.read([&](sqlite3* c) { result = recalculate_on(c, item_id, warehouse_id); });
    return result;
}

}  // namespace vantri
