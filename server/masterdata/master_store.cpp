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

// Stock on hand keeps its item and its warehouse: removing either would drop the stock
// from every balance while its value stays booked. They can be disabled instead.
struct StockHolder {
    std::string_view table;
    const char* check_sql;
    std::string_view message;
};

constexpr StockHolder kStockHolders[] = {
    {"item", R"sql(SELECT 1 FROM stock_balance WHERE item_id = ? AND (qty <> 0 OR amount_cents <> 0) LIMIT 1;)sql",
     "该商品仍有库存，不能删除，可以停用"},
    {"warehouse",
     R"sql(SELECT 1 FROM stock_balance WHERE warehouse_id = ? AND (qty <> 0 OR amount_cents <> 0) LIMIT 1;)sql",
     "该仓库仍有库存，不能删除，可以停用"},
};

void refuse_stock_on_hand(sqlite3* conn, std::string_view table, std::int64_t id) {
    for (const StockHolder& holder : kStockHolders) {
        if (holder.table != table) continue;
        Stmt st(conn, holder.check_sql);
        st.bind_int(1, id);
        if (st.step()) throw AppError("STOCK_ON_HAND", std::string(holder.message));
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

void remove_audited(sqlite3* conn, std::string_view table, std::int64_t id) {
    std::string code;
    {
        Stmt st(conn, concat({"SELECT code FROM ", table, " WHERE id = ?;"}));
        st.bind_int(1, id);
        if (st.step()) code = st.column_text(0);
    }
    soft_delete(conn, table, id);
    refuse_stock_on_hand(conn, table, id);
    audit(conn, "delete", table, id, code);
}

}  // namespace vantri
