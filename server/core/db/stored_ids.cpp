/*
 * Finds the largest id in the database, moves the id generator past it, then compares the time
 * held in that id with the system clock. One read callback does the whole lookup, listing the
 * tables first and then asking each for its maximum.
 */
#include "core/db/stored_ids.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/logger.h"
#include "core/text/time_text.h"

namespace vantri {

namespace {

std::vector<std::string> tables_keyed_by_integer_id(sqlite3* db) {
    // The escape keeps the underscore literal; as a LIKE wildcard it would also drop a table named
    // sqliteX.
    Stmt stmt(db, R"SQL(
SELECT m.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
  AND c.name = 'id' AND c.pk = 1 AND upper(c.type) = 'INTEGER'
ORDER BY m.name;)SQL");
    std::vector<std::string> names;
    while (stmt.step()) names.push_back(stmt.column_text(0));
    return names;
}

// Doubles inner quotes so that the name stays one identifier: a"b becomes "a""b".
std::string quoted_name(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::int64_t largest_stored_id(sqlite3* db) {
    std::int64_t largest = 0;
    for (const std::string& table : tables_keyed_by_integer_id(db)) {
        Stmt stmt(db, "SELECT MAX(id) FROM " + quoted_name(table) + ";");
        // MAX over an empty table still gives one row, holding NULL, which reads as 0 and leaves
        // the running maximum alone.
        if (stmt.step()) largest = std::max(largest, stmt.column_int(0));
    }
    return largest;
}

}  // namespace

std::int64_t continue_ids_after_stored(const Db& db) {
    std::int64_t largest = 0;
    db.read([&](sqlite3* conn) { largest = largest_stored_id(conn); });
    continue_ids_after(largest);
    const auto now = std::chrono::system_clock::now();
    if (id_time(largest) > now) {
        log_message(LogLevel::WARN, "系统时间早于数据中最新记录的时间（最新记录 " + local_text(id_time(largest)) +
                                        "，当前系统时间 " + local_text(now) +
                                        "），新记录的编号接在已有编号之后；请校正本机时间");
    }
    return largest;
}

}  // namespace vantri
