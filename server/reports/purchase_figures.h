// How the purchase summaries sum their lines: a receipt adds to the inbound quantity and
// amount, a return (negative) to the returned amount as a positive figure, both to the
// net figures; the average is the inbound amount over the inbound quantity, halves away
// from zero, and 0 without an inbound quantity. Totals are the groups' figures summed,
// with the average taken again from the sums.
#pragma once

#include "reports/purchase_report_rows.h"

#include <vector>

namespace vantri {

void add_purchase_line(PurchaseFigures& figures, const PurchaseDetailRow& line);
// Sets has_inbound and avg_price_cents from in_qty and in_amount_cents.
void settle_purchase_average(PurchaseFigures& figures);

template <typename Row>
PurchaseSummaryTotals purchase_totals_of(const std::vector<Row>& groups) {
    PurchaseSummaryTotals t;
    for (const PurchaseFigures& g : groups) {
        t.in_qty += g.in_qty;
        t.in_amount_cents += g.in_amount_cents;
        t.return_amount_cents += g.return_amount_cents;
        t.qty += g.qty;
        t.amount_cents += g.amount_cents;
    }
    settle_purchase_average(t);
    return t;
}

}  // namespace vantri
