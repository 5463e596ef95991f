/*
 * Runs SQL text for tests, either through a Db's read and write calls or on a connection opened
 * directly on a file. Rows are copied into strings inside the read callback, while the statement
 * is still there.
 */
#include "support/sql_rows.h"

#include <sqlite3.h>

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"

namespace vantri::test {

std::vector<std::string> sql_rows(const Db& db, std::string_view sql) {
    std::vector<std::string> rows;
    db.read([&](sqlite3* c) {
        Stmt stmt(c, sql);
        while (stmt.step()) {
            std::string row;
            for (int i = 0; i < stmt.column_count(); ++i) {
                // The columns 1, NULL and x give "1||x"; a '|' inside a value is not escaped.
                if (i > 0) row += '|';
                row += stmt.column_text(i);
            }
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

void sql_write(Db& db, std::string_view sql) {
    db.write([&](sqlite3* c) { exec_sql(c, sql); });
}

std::filesystem::path make_sqlite(const std::filesystem::path& file, std::string_view sql) {
    const Connection conn = open_connection(file, OpenMode::read_write_create);
    exec_sql(conn.get(), sql);
    return file;
}

}  // namespace vantri::test
