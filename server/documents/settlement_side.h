// Which entries a receipt or payment settles: 1 receivables, -1 payables. Its direction is
// where the money went (1 in, -1 out); its side is the direction of the entries it is
// allocated to, which differs from the money's only for a refund (a payment giving a
// customer back a sales return's credit, a receipt of a supplier's refund of a purchase
// return). One without allocations settles its own direction. Every allocation of one
// settlement names entries of one direction, and rows stored before refunds existed were
// allocated only to their own direction, so for them side and direction are the same.
#pragma once

#include <string>
#include <string_view>

namespace vantri {

// The side of the settlement row named "s", as an SQL expression.
inline constexpr std::string_view kSettlementSideSql =
    "COALESCE((SELECT e.direction FROM settlement_allocation a JOIN ar_ap_entry e ON e.id = a.entry_id "
    "WHERE a.settlement_id = s.id LIMIT 1), s.direction)";

// What the settlement row named "s" holds that no entry took, as its side counts it (an
// advance lowers what is owed on its side), as an SQL expression: its unallocated_cents,
// kept in money of its own direction, negated when its side is the other one.
inline std::string settlement_ahead_sql() {
    return "CASE WHEN s.direction = " + std::string(kSettlementSideSql) +
           " THEN s.unallocated_cents ELSE -s.unallocated_cents END";
}

}  // namespace vantri
