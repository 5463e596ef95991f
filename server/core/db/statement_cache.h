// The prepared statements of a connection, kept for reuse by their SQL text, and the
// process-wide table that finds a connection's cache.
//
// Ownership: open_connection attaches a cache to every connection it opens, and
// SqliteCloser detaches it (finalizing every cached statement) before the connection
// closes, so no cached statement outlives its connection. Stmt is the only borrower:
// borrow_statement lends the connection's cached statement for the text, preparing it
// with SQLITE_PREPARE_PERSISTENT on first use; return_statement resets it and clears its
// bindings. A cache keeps at most 64 statements, dropping the least recently used idle
// one. A statement of that text already lent out (nested use), a text too long to be
// worth keeping (over 4 KiB: texts with id lists written in), a cache whose statements
// are all lent out, or a connection without a cache (opened by other means, or beyond the
// 128 open connections the table holds) gives a fresh statement that return_statement
// finalizes.
//
// Threading: a connection, and with it its cache, is used by one thread at a time (Db
// lends each connection to one callback at a time, under its mutexes); attaching,
// detaching and finding caches are safe from any thread.
#pragma once

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantri {

class StatementCache;

// A statement lent by borrow_statement. `cache` is null for a fresh statement.
struct StatementLease {
    sqlite3_stmt* stmt = nullptr;
    StatementCache* cache = nullptr;
    void* entry = nullptr;
};

void attach_statement_cache(sqlite3* db);
void detach_statement_cache(sqlite3* db);

// SQLite's result code of preparing (SQLITE_OK on success, also for a cached statement);
// on failure the lease holds no statement.
int borrow_statement(sqlite3* db, std::string_view sql, StatementLease& lease);
void return_statement(const StatementLease& lease);

}  // namespace vantri
