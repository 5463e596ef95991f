// Stmt: one prepared statement on a connection for the length of a scope. On a connection
// opened by open_connection it borrows the connection's cached statement for the text
// and hands it back reset, with its bindings cleared, when it goes out of scope (see
// core/db/statement_cache.h); otherwise it prepares its own and finalizes it.
// Parameters bind by 1-based index, columns read by 0-based index; only signed 64-bit
// integers and UTF-8 text pass through. Failures raise AppError: "DB_PREPARE" (with the
// SQL text), "DB_ERROR" (binding) and "DB_STEP" (stepping, constraint failures included),
// or what sqlite_failure (core/db/sql_exec.h) gives for a failure that is not the statement's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/statement_cache.h"

struct sqlite3;

namespace vantri {

class Stmt {
public:
    // Compiles the first statement of sql; anything after it is ignored.
    Stmt(sqlite3* db, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind_int(int index, std::int64_t value);
    // NULL when empty.
    Stmt& bind_int_or_null(int index, std::optional<std::int64_t> value);
    // Copies the text. A view without data (std::string_view{}) binds NULL; "" binds ''.
    Stmt& bind_text(int index, std::string_view value);

    // One step: true when a row is ready, false when the statement is done.
    bool step();
    // Steps to the end, ignoring result rows.
    void run();

    // Columns of the result rows.
    int column_count() const;
    // NULL reads as 0 and "".
    std::int64_t column_int(int col) const;
    // Empty for NULL.
    std::optional<std::int64_t> column_optional_int(int col) const;
    std::string column_text(int col) const;

private:
    void check_bind(int rc, const char* label);

    sqlite3* db_;
    StatementLease lease_;
    sqlite3_stmt* stmt_ = nullptr;  // lease_.stmt
};

}  // namespace vantri
