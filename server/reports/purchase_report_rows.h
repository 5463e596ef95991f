// The rows of the purchase reports: the detail (one approved purchase receipt or return
// line; a return's quantity and amount negated, its price not) and the summaries per item
// and per supplier with their totals. In every summary record amount = in_amount −
// return_amount, has_inbound is in_qty > 0, and the average price counts receipts only
// (0 without any).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantri {

struct PurchaseDetailRow {
    std::string doc_date;
    std::string doc_no;
    std::string kind;      // "采购入库" or "采购退货"
    std::string supplier;  // the supplier record's name, else the document's text, else "未指定供应商"
    std::int64_t partner_id = 0;
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string spec;
    std::string unit;
    std::string warehouse_name;
    std::int64_t qty = 0;  // × 10,000
    std::int64_t price_cents = 0;
    std::int64_t amount_cents = 0;
};

using PurchaseDetailSink = std::function<bool(const PurchaseDetailRow&)>;

// The figures every purchase summary line and its totals carry.
struct PurchaseFigures {
    std::int64_t in_qty = 0;
    std::int64_t in_amount_cents = 0;
    std::int64_t return_amount_cents = 0;  // positive
    std::int64_t qty = 0;                  // received − returned
    std::int64_t amount_cents = 0;         // received − returned
    std::int64_t avg_price_cents = 0;      // in_amount / in_qty, halves away from zero
    bool has_inbound = false;
};

struct PurchaseItemSummaryRow : PurchaseFigures {
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string spec;
    std::string unit;
};

struct PurchaseSupplierSummaryRow : PurchaseFigures {
    std::int64_t partner_id = 0;
    std::string supplier;
};

using PurchaseSummaryTotals = PurchaseFigures;

}  // namespace vantri
