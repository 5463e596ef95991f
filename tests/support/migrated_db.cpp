/*
 * Opens and migrates a temporary database, and answers one-value queries through sql_rows, which
 * gives rows as text.
 */
#include "support/migrated_db.h"

#include "core/db/migrate.h"
#include "support/sql_rows.h"

namespace vantri::test {

MigratedDb::MigratedDb() : db_(dir_ / "app.db", 4) { migrate(db_); }

std::int64_t MigratedDb::query_int(std::string_view sql) const {
    std::vector<std::string> rows = sql_rows(db_, sql);
    // The number is parsed from text, so a stored -1 looks the same as no row.
    return rows.empty() ? -1 : std::stoll(rows.front());
}

std::string MigratedDb::query_text(std::string_view sql) const {
    std::vector<std::string> rows = sql_rows(db_, sql);
    return rows.empty() ? "<no row>" : rows.front();
}

}  // namespace vantri::test
