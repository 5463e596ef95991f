// The operations that every master-data table shares, run on the connection of the
// caller's write transaction. Table and column names are program literals, never input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/soft_delete.h"

struct sqlite3;

namespace vantri {

// label + "已存在: " + value: how a value that must be unique is refused when taken.
std::string already_exists_message(std::string_view label, std::string_view value);

// DUPLICATE_CODE label + "已存在: " + value when another live row (id <> exclude_id)
// holds the value in the column; exact byte comparison; an empty value is never taken.
// Pass 0 when creating.
void ensure_unique(sqlite3* conn, std::string_view table, std::string_view column,
                   std::string_view value, std::int64_t exclude_id, std::string_view label);

// For an id other than 0, replaces target with the column of the live row of the table;
// NOT_FOUND label + "不存在" when there is none (a disabled row counts). Id 0 leaves
// target alone.
void load_ref_name(sqlite3* conn, std::int64_t id, std::string_view table, std::string_view column,
                   std::string& target, std::string_view label);

// For the update of row row_id of the table: when its id_column already holds ref_id and
// ref_table has no live row ref_id (deleted before removals in use were refused), the
// text its target_column holds, so the row can still be saved with its other fields
// changed; otherwise nothing, and the reference is looked up as usual.
std::optional<std::string> kept_reference_text(sqlite3* conn, std::string_view table, std::string_view id_column,
                                               std::string_view target_column, std::int64_t row_id,
                                               std::int64_t ref_id, std::string_view ref_table);

// The master-data removal: reads the row's code (deleted rows too, empty without a row),
// soft_delete, then the audit row "delete" with the table as entity and the code. An item
// or a warehouse with stock on hand (a balance whose quantity or amount is not zero) is
// refused after the NOT_FOUND check with STOCK_ON_HAND "该商品仍有库存，不能删除，可以停用"
// or "该仓库仍有库存，不能删除，可以停用", a unit that a live item uses with UNIT_IN_USE
// "该计量单位仍有商品在用，不能删除，可以停用", a customer or supplier whose partner other
// records are merged into with MERGE_TARGET_IN_USE "「<code> <name>」已合并到该档案，不能删除；
// 请先在「合并单位」中撤销该合并" (naming the first such record); the caller's transaction
// then writes nothing.
void remove_audited(sqlite3* conn, std::string_view table, std::int64_t id);

}  // namespace vantri
