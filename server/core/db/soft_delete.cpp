/*
 * Marks a live row deleted and uses the connection's change count to detect a missing one.
 */
#include "core/db/soft_delete.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "core/request_context.h"

#include <sqlite3.h>

#include <string>

namespace vantri {

void require_changed_row(sqlite3* conn) {
    // The count is that of the latest completed write, so no other may come between.
    if (sqlite3_changes(conn) == 0) throw AppError("NOT_FOUND", "记录不存在或已删除");
}

void soft_delete(sqlite3* conn, std::string_view table, std::int64_t id) {
    const Stamp stamp = current_stamp();
    std::string sql = "UPDATE ";
    sql += table;
    // Repeating a delete matches nothing, keeping the first stamp.
    sql += " SET is_deleted = 1, updated_at = ?, updated_by = ? WHERE id = ? AND is_deleted = 0;";
    Stmt(conn, sql).bind_text(1, stamp.at).bind_text(2, stamp.by).bind_int(3, id).run();
    require_changed_row(conn);
}

}  // namespace vantri
