// CostRecalcService: checks the stored stock balances against the stock ledger. It
// replays every ledger row in id order (the order of writing), re-costing at moving
// average the moves whose cost follows from the running balance (issues, transfers,
// counts, sales returns) and purchase returns at their line price (or with the line's
// tax added, when booked so), while receipts, cost
// adjustments and the reversal rows of issues keep their stored amounts; a cost
// adjustment drafted from a listed difference (difference_adjustments.h) brings the book
// to the replay, so it and its reversal are replayed at nothing and the difference it
// took out is listed no more; any other adjustment, one typed by hand, keeps its stored
// amount. Then it lists every (warehouse, item) pair whose replayed quantity or value
// differs from its stock_balance row; a listed pair names the approved adjustments of an
// older release that the update could not tell drafted or typed (doc_line.
// adjust_origin_unknown), which keep their amount, so that their difference is not taken
// out again unread. A filter chooses the pairs listed, never how they are replayed: an item is always
// replayed across all its warehouses, so a transfer's in row takes the cost of its out
// row as replayed, and the check, a draft and an approval figure a pair's difference
// alike. It only reads, in one read transaction on a pooled read-only connection, so it
// sees one consistent state and never blocks a writer. Everything it compares is held in
// memory for the call; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct CostRecalcDifference {
    std::int64_t item_id = 0;
    std::string item_code;  // empty when the item row is missing
    std::string item_name;
    std::int64_t warehouse_id = 0;
    std::string warehouse_name;  // empty when the warehouse row is missing
    std::int64_t book_qty = 0;   // stock_balance; 0 without a row
    std::int64_t book_amount_cents = 0;
    std::int64_t replay_qty = 0;
    std::int64_t replay_amount_cents = 0;
    std::int64_t qty_diff = 0;           // replay − book
    std::int64_t amount_diff_cents = 0;  // replay − book
    // Numbers of the approved adjustments of the pair that may have taken this difference
    // out already (drafted or typed, nothing tells), and the words that say so; empty when
    // none.
    std::vector<std::string> earlier_adjustments;
    std::string note;
};

struct CostRecalcResult {
    std::int64_t ledger_rows = 0;           // rows of the pairs within the filter
    std::int64_t item_count = 0;            // pairs in the book or the replay, within the filter
    std::int64_t difference_count = 0;      // entries of differences
    std::int64_t qty_difference_count = 0;  // entries whose qty_diff is not 0
    std::vector<CostRecalcDifference> differences;  // by (warehouse id, item id)
};

// " AND <prefix>item_id = <id>" when the item id is above 0, then likewise for the
// warehouse; empty when neither is. The ids are written into the text as decimals.
std::string recalc_filter(std::int64_t item_id, std::int64_t warehouse_id, std::string_view prefix);

// The check on the caller's connection, inside its transaction (an approval's).
CostRecalcResult recalculate_on(sqlite3* c, std::int64_t item_id, std::int64_t warehouse_id);

class CostRecalcService {
public:
    explicit CostRecalcService(Db& db) : db_(db) {}

    // An id of 0 or below means every item or every warehouse.
    CostRecalcResult recalculate(std::int64_t item_id, std::int64_t warehouse_id) const;

private:
    Db& db_;
};

}  // namespace vantri
