#include "support/migrated_db.h"

#include "core/sql_exec.h"
#include "core/stmt.h"

namespace vantri::test {

namespace {

// The foundation's tables with their seeded rows, as the migrations leave them.
constexpr const char* kSchema = R"(
CREATE TABLE doc_seq (doc_type TEXT NOT NULL, period_key TEXT NOT NULL, next_val INTEGER NOT NULL,
  PRIMARY KEY (doc_type, period_key));
CREATE TABLE app_role (id INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL,
  is_builtin INTEGER NOT NULL DEFAULT 0 CHECK (is_builtin IN (0, 1)),
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE UNIQUE INDEX uk_app_role_code ON app_role (code);
CREATE TABLE app_role_permission (role_id INTEGER NOT NULL REFERENCES app_role(id),
  permission TEXT NOT NULL, PRIMARY KEY (role_id, permission));
CREATE TABLE audit_log (id INTEGER PRIMARY KEY, at TEXT NOT NULL, actor TEXT NOT NULL,
  action TEXT NOT NULL, entity TEXT NOT NULL, entity_id INTEGER NOT NULL DEFAULT 0,
  entity_no TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '',
  client_ip TEXT NOT NULL DEFAULT '', request_id TEXT NOT NULL DEFAULT '');
CREATE INDEX idx_audit_entity ON audit_log (entity, entity_id);
CREATE INDEX idx_audit_at ON audit_log (at);
CREATE TABLE app_setting (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL, updated_by TEXT NOT NULL DEFAULT 'system');
INSERT INTO app_setting (key, value, updated_at) VALUES
  ('company_name', '', datetime('now', 'localtime')),
  ('company_phone', '', datetime('now', 'localtime')),
  ('company_address', '', datetime('now', 'localtime')),
  ('allow_negative_stock', '0', datetime('now', 'localtime')),
  ('session_idle_minutes', '30', datetime('now', 'localtime')),
  ('session_absolute_hours', '12', datetime('now', 'localtime')),
  ('cost_basis', 'INCLUSIVE', datetime('now', 'localtime')),
  ('cost_basis_changed_at', '', datetime('now', 'localtime'));
)";

}  // namespace

MigratedDb::MigratedDb() : db_(dir_ / "app.db", 4) {
    db_.write([](sqlite3* c) { exec_sql(c, kSchema); });
}

std::int64_t MigratedDb::query_int(std::string_view sql) const {
    std::int64_t value = -1;
    db_.read([&](sqlite3* c) {
        Stmt st(c, sql);
        if (st.step()) value = st.column_int(0);
    });
    return value;
}

std::string MigratedDb::query_text(std::string_view sql) const {
    std::string value = "<no row>";
    db_.read([&](sqlite3* c) {
        Stmt st(c, sql);
        if (st.step()) value = st.column_text(0);
    });
    return value;
}

void MigratedDb::exec(std::string_view sql) {
    db_.write([&](sqlite3* c) { exec_sql(c, sql); });
}

}  // namespace vantri::test
