#include "reports/ledger_time_split.h"

#include "core/db/stmt.h"

#include <algorithm>

namespace vantri {

namespace {

// The smallest ledger id from which on the rows' biz_time is at least `time`, as if ids
// followed time.
std::int64_t estimated_position(sqlite3* conn, std::int64_t first, std::int64_t end, const std::string& time) {
    std::int64_t lo = first;
    std::int64_t hi = end;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        Stmt at(conn, R"(SELECT id, biz_time FROM stock_ledger WHERE id >= ? ORDER BY id LIMIT 1;)");
        at.bind_int(1, mid);
        if (!at.step()) {
            hi = mid;
        } else if (at.column_text(1) < time) {
            lo = at.column_int(0) + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace

LedgerSplit estimate_ledger_split(sqlite3* conn, const std::string& start, const std::string& end) {
    // Each in a query of its own: SQLite reads only the ends of the table for a lone
    // MIN or MAX, but scans it whole for both in one.
    Stmt range(conn, R"(SELECT (SELECT MIN(id) FROM stock_ledger), (SELECT MAX(id) FROM stock_ledger);)");
    range.step();
    const std::int64_t first = range.column_int(0);
    const std::int64_t stop = range.column_int(1) + 1;
    const std::int64_t lower = start.empty() ? first : estimated_position(conn, first, stop, start);
    const std::int64_t upper = end.empty() ? stop : estimated_position(conn, first, stop, end);
    return {stop - first, lower - first, std::max<std::int64_t>(0, upper - lower), stop - upper};
}

}  // namespace vantri
