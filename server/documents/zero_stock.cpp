/*
 * Works out, in integers alone, the value a move shifts beyond its own, and the units of an issue
 * that carried cost.
 */
#include "documents/zero_stock.h"

#include "core/money.h"
#include "documents/line_amounts.h"

namespace vantri {

std::int64_t zero_stock_difference(std::int64_t balance_qty, std::int64_t balance_amount, std::int64_t qty,
                                   std::int64_t own_value) {
    if (qty == 0) return 0;
    const std::int64_t after = checked_add(balance_qty, qty, "数量超出范围");
    // Holding 500 with an own value of −300 gives −200, which brings the pair to 0.
    if (after <= 0) return checked_sub(0, checked_add(balance_amount, own_value));
    std::int64_t d = balance_qty <= 0 ? -balance_amount : 0;
    if (balance_qty < 0) {
        // Here qty > −balance_qty: the inbound covers all the goods missing.
        d = checked_sub(d, share_of_amount(own_value, -balance_qty, qty));
    }
    return d;
}

std::int64_t costed_units_of_issue(std::int64_t units, std::int64_t balance_qty) {
    if (balance_qty <= 0) return units;
    return units < balance_qty ? units : balance_qty;
}

}  // namespace vantri
