/*
 * Reads and writes the flags and account facts that decide standalone entry. The overload taking a
 * Db wraps the one taking a connection, which fills LocalGateFacts; the two predicates then decide
 * from those facts alone, without touching the database. write_local_flag runs on the caller's
 * connection, so it belongs to whatever transaction the caller has open.
 */
#include "http/standalone_access.h"

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/settings.h"
#include "core/text/time_text.h"
#include "http/user_service.h"

#include <string>

namespace vantri {

namespace {

bool remember_setting_on(sqlite3* conn) { return read_app_setting(conn, std::string(kLocalRememberEnabledKey)) != "0"; }

}  // namespace

void write_local_flag(sqlite3* conn, std::string_view key, bool on) {
    Stmt(conn, R"(INSERT INTO app_setting (key, value, updated_at, updated_by) VALUES (?, ?, ?, 'system')
ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;)")
        .bind_text(1, key)
        .bind_text(2, on ? "1" : "0")
        .bind_text(3, now_text())
        .run();
}

bool LocalGateFacts::password_required() const {
    return admin_found && admin_active && admin_has_password && password_choice == "1";
}

// A stored "1" without a password still prompts, since only "0" counts as declined;
// password_required needs a password, so the two are never both true.
bool LocalGateFacts::prompt_pending() const {
    return password_choice != "0" && admin_found && business_data && admin_active && !admin_has_password;
}

LocalGateFacts read_local_gate(sqlite3* conn, bool ask_business_data) {
    LocalGateFacts facts;
    // The inner join drops an administrator whose role_id matches no role, so admin_found stays
    // false for it.
    Stmt admin(conn, R"(SELECT u.status, u.password_hash <> '' FROM app_user u JOIN app_role r ON r.id = u.role_id
WHERE u.username = ? AND u.is_deleted = 0 LIMIT 1;)");
    admin.bind_text(1, kBuiltinAdminName);
    if (admin.step()) {
        facts.admin_found = true;
        facts.admin_active = admin.column_int(0) != 0;
        facts.admin_has_password = admin.column_int(1) != 0;
    }
    facts.password_choice = read_app_setting(conn, std::string(kLocalPasswordEnabledKey));
    facts.remember_enabled = remember_setting_on(conn);
    // Returning here leaves item, partner and doc_header unread, which the retry on a damaged file
    // relies on.
    if (!ask_business_data) return facts;
    Stmt data(conn, R"(SELECT EXISTS(SELECT 1 FROM item WHERE is_deleted = 0)
  OR EXISTS(SELECT 1 FROM partner WHERE is_deleted = 0)
  OR EXISTS(SELECT 1 FROM doc_header);)");
    facts.business_data = data.step() && data.column_int(0) != 0;
    return facts;
}

bool local_remember_enabled(const Db& db) {
    bool enabled = true;
    db.read([&](sqlite3* conn) { enabled = remember_setting_on(conn); });
    return enabled;
}

LocalGateFacts read_local_gate(const Db& db) {
    LocalGateFacts facts;
    try {
        db.read([&](sqlite3* conn) { facts = read_local_gate(conn); });
    } catch (const AppError& e) {
        // Other errors pass through, and so does a DB_CORRUPT raised by the retry below.
        if (e.code != "DB_CORRUPT") throw;
        // The damage may lie in the business data, asked only to offer a local password,
        // which is never offered on a damaged file: the gate is read without it.
        db.read([&](sqlite3* conn) { facts = read_local_gate(conn, false); });
    }
    return facts;
}

}  // namespace vantri
