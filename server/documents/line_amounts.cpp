#include "documents/line_amounts.h"

#include "core/app_error.h"
#include "core/money.h"

#include <limits>
#include <string>

namespace vantri {

namespace {

__extension__ typedef __int128 Int128;

constexpr std::int64_t kRateScale = 10'000;

std::int64_t to_int64(Int128 v, std::string_view message) {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) {
        throw AppError("INVALID_INPUT", std::string(message));
    }
    return static_cast<std::int64_t>(v);
}

// num / den rounded to the nearest integer, halves away from zero; den > 0.
Int128 divide_rounded(Int128 num, Int128 den) {
    return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

}  // namespace

LineTax line_tax(std::int64_t amount_cents, std::int64_t rate_bp, bool price_includes_tax) {
    LineTax t{rate_bp, 0, amount_cents};
    if (rate_bp <= 0) return t;
    const Int128 product = static_cast<Int128>(amount_cents) * rate_bp;
    if (price_includes_tax) {
        t.tax_cents = to_int64(divide_rounded(product, static_cast<Int128>(kRateScale) + rate_bp), "金额超出范围");
        t.net_cents = to_int64(static_cast<Int128>(amount_cents) - t.tax_cents, "金额超出范围");
    } else {
        t.tax_cents = to_int64(divide_rounded(product, kRateScale), "金额超出范围");
    }
    return t;
}

std::int64_t with_added_tax(std::int64_t amount_cents, std::int64_t rate_bp) {
    return checked_add(amount_cents, line_tax(amount_cents, rate_bp, false).tax_cents);
}

std::int64_t line_cost_value(const DocLineInput& line, std::int64_t, std::int64_t, CostBasis basis) {
    if (basis == CostBasis::NET) return line.net_cents;
    const std::int64_t amount = line_amount_cents(line.qty, line.price_cents);
    return line.price_includes_tax ? amount : checked_add(amount, line.tax_cents);
}

std::int64_t average_cost_of_qty(std::int64_t qty, std::int64_t balance_qty, std::int64_t balance_amount) {
    if (balance_qty < 1 || balance_amount < 1) return 0;
    const Int128 share = (static_cast<Int128>(qty) * balance_amount + balance_qty / 2) / balance_qty;
    if (share < 0) return 0;
    if (share > balance_amount) return balance_amount;
    return static_cast<std::int64_t>(share);
}

std::int64_t share_of_amount(std::int64_t amount, std::int64_t part, std::int64_t whole) {
    return to_int64(divide_rounded(static_cast<Int128>(amount) * part, whole), "金额超出范围");
}

std::int64_t average_cost_share(const DocLineInput& line, std::int64_t balance_qty,
                                std::int64_t balance_amount, CostBasis) {
    return average_cost_of_qty(line.qty, balance_qty, balance_amount);
}

}  // namespace vantri
