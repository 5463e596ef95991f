/*
 * Adds purchase lines into running figures and derives the average price from the sums, which is
 * why settle_purchase_average runs after the last line.
 */
#include "reports/purchase_figures.h"

#include "core/money.h"

namespace vantri {

namespace {
__extension__ typedef __int128 Int128;
}  // namespace

void add_purchase_line(PurchaseFigures& f, const PurchaseDetailRow& line) {
    f.qty += line.qty;
    f.amount_cents = checked_add(f.amount_cents, line.amount_cents);
    if (line.kind == kPurchaseInboundKind) {
        f.in_qty += line.qty;
        f.in_amount_cents = checked_add(f.in_amount_cents, line.amount_cents);
    } else {
        // A return's amount is negative, so subtracting -300 adds 300.
        f.return_amount_cents = checked_sub(f.return_amount_cents, line.amount_cents);
    }
}

void settle_purchase_average(PurchaseFigures& f) {
    f.has_inbound = f.in_qty > 0;
    if (!f.has_inbound) {
        f.avg_price_cents = 0;
        return;
    }
    // in_amount × 10,000 / in_qty in 128 bits.
    const Int128 scaled = static_cast<Int128>(f.in_amount_cents) * 10'000;
    // Half the quantity rounds the magnitude: amount 200 over quantity 30,000 gives 2,015,000 /
    // 30,000 = 67.
    const Int128 magnitude = (scaled < 0 ? -scaled : scaled) + f.in_qty / 2;
    const auto average = static_cast<std::int64_t>(magnitude / f.in_qty);
    f.avg_price_cents = scaled < 0 ? -average : average;
}

}  // namespace vantri
