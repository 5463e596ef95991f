// How far a statement that reads a whole database file (an integrity or quick check, a copy)
// has gone, for the lines of a long start: the pages its connection has read from the file
// (SQLite's cache misses) against the pages the file holds, in whole percent. A check reads
// some pages more than once, so it stays at 99 until the caller knows the statement ended.
#pragma once

#include <cstdint>

struct sqlite3;

namespace vantri {

// PRAGMA page_count of the connection's main database; 0 when it cannot be read.
std::int64_t page_count_of(sqlite3* conn);

// 0..99; 0 while `pages` is 0.
int percent_of_pages_read(sqlite3* conn, std::int64_t pages);

}  // namespace vantri
