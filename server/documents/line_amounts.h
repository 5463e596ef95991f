// The money of one document line: its amount, tax and net by the line rules every stored
// line follows, and the two cost functions that value a line when stock moves.
// Products and quotients are formed in 128 bits; a result outside int64 raises AppError
// "INVALID_INPUT" "金额超出范围", so no amount ever wraps. Totals of a document use
// checked_add of core/money.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/money.h"
#include "core/settings.h"
#include "documents/doc_records.h"

namespace vantri {

struct LineTax {
    std::int64_t rate_bp = 0;  // the rate applied
    std::int64_t tax_cents = 0;
    std::int64_t net_cents = 0;
};

// Tax and net of a line amount at a rate (basis points, 0 or more). Without tax in the
// price: tax = amount × rate / 10,000 and net = amount; with it: tax = amount × rate /
// (10,000 + rate) and net = amount − tax. Halves round away from zero; rate 0 gives tax 0.
LineTax line_tax(std::int64_t amount_cents, std::int64_t rate_bp, bool price_includes_tax);

// The cost a move carries: the line's net under NET, else its amount with tax however
// the price was typed (line_amount_cents of its qty and price, plus the line's tax when
// the price excludes it). The balance is not used.
std::int64_t line_cost_value(const DocLineInput& line, std::int64_t balance_qty,
                             std::int64_t balance_amount, CostBasis basis);

// An amount typed without tax with the tax of `rate_bp` added (line_tax's rounding).
std::int64_t with_added_tax(std::int64_t amount_cents, std::int64_t rate_bp);

// The line's share of the balance at average cost: (qty × balance amount + balance qty / 2)
// / balance qty, clamped to 0 … balance amount; 0 when the balance quantity or amount is
// below 1. The basis is not used.
std::int64_t average_cost_share(const DocLineInput& line, std::int64_t balance_qty,
                                std::int64_t balance_amount, CostBasis basis);

// The same share for a bare quantity.
std::int64_t average_cost_of_qty(std::int64_t qty, std::int64_t balance_qty, std::int64_t balance_amount);

// amount × part / whole, halves away from zero; whole > 0.
std::int64_t share_of_amount(std::int64_t amount, std::int64_t part, std::int64_t whole);

}  // namespace vantri
