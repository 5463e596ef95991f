// What moves other than approved sales lines gave to the cost of goods: the cost
// difference each ledger row keeps (a receipt covering goods issued past zero, a move
// leaving a pair at quantity 0 at another value than it held, the reversal of either).
// A period's cost of goods is the cost of its sales lines plus these differences, dated
// by their documents; a reversed sale counts with what its reversal gave. Rows of an
// approved sales document are left out: their amount already holds their difference.
// Read through the partial index of the rows that carry one, on the caller's read
// transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

struct ItemCostDifference {
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string unit;
    std::int64_t cost_cents = 0;
};

// Per item, by item code, within the dates (each "" for no bound) and the item (0 every
// item); items whose differences sum to 0 are left out.
std::vector<ItemCostDifference> cost_differences_by_item(sqlite3* conn, std::string_view from, std::string_view to,
                                                         std::int64_t item_id);

// Their sum within the dates.
std::int64_t cost_differences_total(sqlite3* conn, std::string_view from, std::string_view to);

}  // namespace vantri
