#include "masterdata/master_store.h"

#include <initializer_list>

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "masterdata/dao_support.h"

namespace vantri {

namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view part : parts) out.append(part);
    return out;
}

// Rows that keep a record from being removed. Stock on hand keeps its item and its
// warehouse: removing either would drop the stock from every balance while its value
// stays booked. Live items keep their unit: they would go on naming a unit that no list
// or import can find. All of them can be disabled instead.
struct RemovalHolder {
    std::string_view table;
    const char* check_sql;
    const char* code;
    std::string_view message;
};

constexpr RemovalHolder kRemovalHolders[] = {
    {"item", R"sql(SELECT 1 FROM stock_balance WHERE item_id = ? AND (qty <> 0 OR amount_cents <> 0) LIMIT 1;)sql",
     "STOCK_ON_HAND", "该商品仍有库存，不能删除，可以停用"},
    {"warehouse",
     R"sql(SELECT 1 FROM stock_balance WHERE warehouse_id = ? AND (qty <> 0 OR amount_cents <> 0) LIMIT 1;)sql",
     "STOCK_ON_HAND", "该仓库仍有库存，不能删除，可以停用"},
    {"unit", R"sql(SELECT 1 FROM item WHERE unit_id = ? AND is_deleted = 0 LIMIT 1;)sql", "UNIT_IN_USE",
     "该计量单位仍有商品在用，不能删除，可以停用"},
};

void refuse_held_removal(sqlite3* conn, std::string_view table, std::int64_t id) {
    for (const RemovalHolder& holder : kRemovalHolders) {
        if (holder.table != table) continue;
        Stmt st(conn, holder.check_sql);
        st.bind_int(1, id);
        if (st.step()) throw AppError(holder.code, std::string(holder.message));
    }
}

}  // namespace

void ensure_unique(sqlite3* conn, std::string_view table, std::string_view column,
                   std::string_view value, std::int64_t exclude_id, std::string_view label) {
    // "<> ''" lets a unique index that covers only non-empty values (item.barcode) serve
    // the lookup; an empty value is never taken.
    Stmt st(conn, concat({"SELECT 1 FROM ", table, " WHERE ", column, " = ? AND ", column,
                          " <> '' AND id <> ? AND is_deleted = 0 LIMIT 1;"}));
    st.bind_text(1, value).bind_int(2, exclude_id);
    if (st.step()) throw AppError("DUPLICATE_CODE", already_exists_message(label, value));
}

std::string already_exists_message(std::string_view label, std::string_view value) {
    return concat({label, "已存在: ", value});
}

void load_ref_name(sqlite3* conn, std::int64_t id, std::string_view table, std::string_view column,
                   std::string& target, std::string_view label) {
    if (id == 0) return;
    Stmt st(conn, concat({"SELECT ", column, " FROM ", table, " WHERE id = ? AND is_deleted = 0;"}));
    st.bind_int(1, id);
    if (!st.step()) throw AppError("NOT_FOUND", concat({label, "不存在"}));
    target = st.column_text(0);
}

std::optional<std::string> kept_reference_text(sqlite3* conn, std::string_view table, std::string_view id_column,
                                               std::string_view target_column, std::int64_t row_id,
                                               std::int64_t ref_id, std::string_view ref_table) {
    if (ref_id == 0) return std::nullopt;
    Stmt st(conn, concat({"SELECT t.", target_column, " FROM ", table, " t WHERE t.id = ? AND t.", id_column,
                          " = ? AND NOT EXISTS (SELECT 1 FROM ", ref_table, " r WHERE r.id = t.", id_column,
                          " AND r.is_deleted = 0);"}));
    st.bind_int(1, row_id).bind_int(2, ref_id);
    if (!st.step()) return std::nullopt;
    return st.column_text(0);
}

void remove_audited(sqlite3* conn, std::string_view table, std::int64_t id) {
    std::string code;
    {
        Stmt st(conn, concat({"SELECT code FROM ", table, " WHERE id = ?;"}));
        st.bind_int(1, id);
        if (st.step()) code = st.column_text(0);
    }
    soft_delete(conn, table, id);
    refuse_held_removal(conn, table, id);
    audit(conn, "delete", table, id, code);
}

}  // namespace vantri
