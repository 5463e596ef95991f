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

// A record deleted earlier keeps its row, and with it every unique value it held (the
// documents and lists that name it go on naming it): DUPLICATE_CODE label + "已被已删除的档案「"
// + its code and name + "」占用，请改用其它" + label when a deleted row (id <> exclude_id)
// holds the value. Run after ensure_unique, which answers for the live rows.
void refuse_deleted_holder(sqlite3* conn, std::string_view table, std::string_view column, std::string_view value,
                           std::int64_t exclude_id, std::string_view label);

// A reference that the field id_column of the table makes to a row of ref_table, as a save
// of row row_id (0 when creating) sets it to ref_id; ref_column names the column of the
// referenced row copied into the record, empty when none is. Id 0 refers to none and is
// never refused.
struct ReferenceCheck {
    std::string_view table;
    std::string_view id_column;
    std::string_view ref_table;
    std::string_view ref_column;
    std::string_view target_column;  // the record's column that holds the copy
    std::string_view label;
    bool in_use = false;
};

// What the record copies of the referenced row (none without ref_column, or for id 0). A
// reference the row already stores is kept whatever became of its row: a row gone since
// (deleted before removals in use were refused) gives the copy the record stores, a
// disabled one passes. A new reference needs a live row, NOT_FOUND label + "不存在" without
// one, and with in_use an enabled one, INVALID_INPUT label + "「" + its copy (or id) + "」
// 已停用，请选择在用的" + label otherwise.
std::optional<std::string> check_reference(sqlite3* conn, const ReferenceCheck& ref, std::int64_t row_id,
                                           std::int64_t ref_id);

// The master-data removal: reads the row's code (deleted rows too, empty without a row),
// soft_delete, then the audit row "delete" with the table as entity and the code. An item
// or a warehouse with stock on hand (a balance whose quantity or amount is not zero) is
// refused after the NOT_FOUND check with STOCK_ON_HAND "该商品仍有库存，不能删除，可以停用"
// or "该仓库仍有库存，不能删除，可以停用", a unit that a live item uses with UNIT_IN_USE
// "该计量单位仍有商品在用，不能删除，可以停用", a customer or supplier whose partner other
// records are merged into with MERGE_TARGET_IN_USE "「<code> <name>」已合并到该档案，不能删除；
// 请先在「合并单位」中撤销该合并" (naming the first such record), a customer or supplier
// with receivables or payables not settled, or money paid ahead that no entry took, under
// its own keys with OPEN_BALANCE "该客户仍有未结清的应收或预收款（余额 <元> 元），不能删除，
// 可以停用；停用后仍可在「收付款」中核销" (for a supplier "该供应商仍有未结清的应付或预付款…");
// the caller's transaction then writes nothing.
void remove_audited(sqlite3* conn, std::string_view table, std::int64_t id);

}  // namespace vantri
