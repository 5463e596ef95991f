/*
 * Refreshes the unit name copied into items with a single UPDATE that skips rows already holding
 * it.
 */
#include "masterdata/unit_names.h"

#include "core/db/stmt.h"

namespace vantri {

void sync_item_unit_names(sqlite3* conn, std::int64_t unit_id) {
    // For an unknown unit the subquery is NULL, the comparison is never true, and no item changes.
    Stmt(conn, R"sql(UPDATE item SET unit = (SELECT name FROM unit WHERE id = ?1)
                     WHERE unit_id = ?1 AND unit <> (SELECT name FROM unit WHERE id = ?1);)sql")
        .bind_int(1, unit_id)
        .run();
}

}  // namespace vantri
