// Soft deletion, shared by every table whose rows are never removed (master data, users,
// item categories, print templates): the row stays, marked deleted, and keeps holding its
// unique values. Runs on the connection of the caller's write transaction. The table name
// is a program literal, never input.
#pragma once

#include <cstdint>
#include <string_view>

struct sqlite3;

namespace vantri {

// After an UPDATE of a live row by id: NOT_FOUND "记录不存在或已删除" when it changed nothing.
void require_changed_row(sqlite3* conn);

// Marks the live row deleted with the updated stamp (current_stamp); NOT_FOUND
// "记录不存在或已删除" when no live row has the id.
void soft_delete(sqlite3* conn, std::string_view table, std::int64_t id);

}  // namespace vantri
