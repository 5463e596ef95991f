#include "support/migrated_db.h"

#include "core/migrate.h"
#include "core/sql_exec.h"
#include "core/stmt.h"

namespace vantri::test {

MigratedDb::MigratedDb() : db_(dir_ / "app.db", 4) { migrate(db_); }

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
