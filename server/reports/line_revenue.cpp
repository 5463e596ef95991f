/*
 * Picks the amount by cost basis; the brackets keep the sum whole inside larger expressions.
 */
#include "reports/line_revenue.h"

#include "core/settings.h"
#include "documents/stock_moves.h"

namespace vantri {

std::string line_revenue_sql(sqlite3* conn) {
    return read_cost_basis(conn) == CostBasis::NET ? "l.net_cents" : "(l.net_cents + l.tax_cents)";
}

}  // namespace vantri
