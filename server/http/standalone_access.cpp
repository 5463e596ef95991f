#include "http/standalone_access.h"

#include "core/db.h"
#include "core/settings.h"
#include "core/stmt.h"
#include "core/time_text.h"

#include <string>

namespace vantri {

void write_local_flag(sqlite3* conn, std::string_view key, bool on) {
    Stmt(conn, R"(INSERT INTO app_setting (key, value, updated_at, updated_by) VALUES (?, ?, ?, 'system')
ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;)")
        .bind_text(1, key)
        .bind_text(2, on ? "1" : "0")
        .bind_text(3, now_text())
        .run();
}

bool business_data_exists(sqlite3* conn) {
    Stmt stmt(conn, R"(SELECT EXISTS(SELECT 1 FROM item WHERE is_deleted = 0)
  OR EXISTS(SELECT 1 FROM partner WHERE is_deleted = 0)
  OR EXISTS(SELECT 1 FROM doc_header);)");
    return stmt.step() && stmt.column_int(0) != 0;
}

bool local_remember_enabled(const Db& db) {
    bool enabled = true;
    db.read([&](sqlite3* conn) { enabled = read_app_setting(conn, std::string(kLocalRememberEnabledKey)) != "0"; });
    return enabled;
}

}  // namespace vantri
