/*
 * Measures progress through a database file, giving 0 when SQLite cannot supply a figure.
 */
#include "core/db/pages_read.h"

#include "core/app_error.h"
#include "core/db/stmt.h"

#include <sqlite3.h>

#include <algorithm>

namespace vantri {

std::int64_t page_count_of(sqlite3* conn) {
    try {
        Stmt st(conn, "PRAGMA page_count;");
        return st.step() ? st.column_int(0) : 0;
    } catch (const AppError&) {
        return 0;
    }
}

int percent_of_pages_read(sqlite3* conn, std::int64_t pages) {
    if (pages <= 0) return 0;
    int misses = 0;
    int highest = 0;
    if (sqlite3_db_status(conn, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0) != SQLITE_OK) return 0;
    // Widened before multiplying, since 30,000,000 misses times 100 would overflow an int; 250
    // misses over 200 pages give 125, capped to 99.
    return static_cast<int>(std::min<std::int64_t>(99, std::int64_t{misses} * 100 / pages));
}

}  // namespace vantri
