// The rows of the goods-flow, inventory-summary and other in/out summary reports, as
// ReportService returns them to the routes and to printing. Quantities are × 10,000,
// amounts cents, both signed 64-bit; "out" values are positive numbers.
#pragma once

#include <cstdint>
#include <string>

namespace vantri {

// One item in one warehouse over a period.
struct GoodsFlowRow {
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string unit;
    std::string warehouse_code;
    std::string warehouse_name;
    std::int64_t opening_qty = 0;  // the balance at the period's start
    std::int64_t in_qty = 0;
    std::int64_t out_qty = 0;
    std::int64_t closing_qty = 0;  // opening + in - out
    std::int64_t in_amount_cents = 0;
    std::int64_t out_amount_cents = 0;
    std::int64_t adjust_amount_cents = 0;  // movements of amount only (quantity 0)
};

// One item over every warehouse.
struct InventorySummaryRow {
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string unit;
    std::int64_t opening_qty = 0;
    std::int64_t in_qty = 0;
    std::int64_t out_qty = 0;
    std::int64_t closing_qty = 0;
    std::int64_t opening_amount_cents = 0;
    std::int64_t in_amount_cents = 0;
    std::int64_t out_amount_cents = 0;
    std::int64_t adjust_amount_cents = 0;
    std::int64_t closing_amount_cents = 0;  // opening + in - out + adjust
};

// One business category of approved other receipts and issues.
struct OtherFlowSummaryRow {
    std::string category;  // the stored code, e.g. "GIFT"
    std::int64_t in_qty = 0;
    std::int64_t in_amount_cents = 0;
    std::int64_t out_qty = 0;
    std::int64_t out_amount_cents = 0;
};

}  // namespace vantri
