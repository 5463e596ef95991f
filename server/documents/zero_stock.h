// The rules of a (warehouse, item) pair at or below quantity 0, shared by the stock moves
// that book them and the cost check that replays them:
// - a pair at quantity 0 or below holds no value: after every move, a quantity of 0 or
//   less has amount 0;
// - an issue takes the average share of what is on hand, and the part of it past zero
//   takes nothing more (so an issue from a pair at or below 0 costs 0);
// - an inbound into a pair below zero covers the goods issued past zero: the share of its
//   value for the covered quantity, min(inbound, −quantity), is the cost of those goods
//   and goes to the cost of goods; the pair keeps the rest;
// - a move that leaves the pair at 0 or below leaves it at value 0; what it held beyond
//   that goes to the cost of goods (a purchase return of the last goods at a price other
//   than their value, the reversal of a receipt after the average moved);
// - value a pair at or below 0 still holds (left by an earlier release) goes to the cost
//   of goods with its next move.
// A move's own value comes from its rule (its line, the average, the cost it reverses);
// the difference below is what the pair gets beyond it, and its negation the move's cost
// difference, which the ledger row keeps in cost_diff_cents.
#pragma once

#include <cstdint>

namespace vantri {

// The change d to a pair's value beyond `own_value`, for a move of `qty` (signed) into a
// pair holding `balance_qty` worth `balance_amount`: the pair ends at balance_amount +
// own_value + d. 0 for a move of no quantity.
std::int64_t zero_stock_difference(std::int64_t balance_qty, std::int64_t balance_amount, std::int64_t qty,
                                   std::int64_t own_value);

// Of an issue of `units` (above 0) from a pair holding `balance_qty`, the units that were
// on hand and carried its cost: all of them, or those up to zero; all of them when none
// was (the value it took was left over on an empty pair).
std::int64_t costed_units_of_issue(std::int64_t units, std::int64_t balance_qty);

}  // namespace vantri
