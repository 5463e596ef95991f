/*
 * Runs an empty write transaction if the writer is free, and keeps "busy" (nullopt) apart from
 * "refused" (false).
 */
#include "maintenance/database_writable.h"

#include "core/db/db.h"
#include "core/db/sql_exec.h"

#include <exception>

namespace vantri {

std::optional<bool> database_writable_now(Db& db) {
    bool writable = false;
    try {
        const bool ran = db.try_with_writer([&](sqlite3* conn) {
            exec_sql(conn, "BEGIN IMMEDIATE;");
            try {
                exec_sql(conn, "ROLLBACK;");
            } catch (const std::exception&) {
                // The transaction may still be open here; the rethrow then makes the outer catch
                // answer false.
                rollback_quietly(conn);
                throw;
            }
            writable = true;
        });
        if (!ran) return std::nullopt;
    } catch (const std::exception&) {
        writable = false;
    }
    return writable;
}

}  // namespace vantri
