#include "masterdata/master_store.h"

#include <initializer_list>

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "core/money.h"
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
// or import can find. All of them can be disabled instead. A customer or supplier that
// other records are merged into keeps its partner: the members would stay merged into a
// record that no list, chooser or merge panel shows, with their history and limit under
// it; the merge is undone first. Their check answers the first member's partner id, and
// the message reads `message` + the member's code and name + `after`.
struct RemovalHolder {
    std::string_view table;
    const char* check_sql;
    const char* code;
    std::string_view message;
    std::string_view after = {};
};

// A member merged into a partner named as the record it stands for: the customer of its id
// while it has that role, else its supplier of lowest id, else the partner row.
constexpr const char* kMemberNameSql = R"sql(
SELECT COALESCE((SELECT c.code || ' ' || c.name FROM customer c WHERE c.id = s.id AND s.is_customer = 1),
                (SELECT x.code || ' ' || x.name FROM supplier x
                 WHERE x.id = (SELECT MIN(m.legacy_id) FROM partner_legacy_map m
                               WHERE m.side = 'supplier' AND m.partner_id = s.id)),
                s.code || ' ' || s.name)
FROM partner s WHERE s.id = ?;)sql";

constexpr RemovalHolder kRemovalHolders[] = {
    {"item", R"sql(SELECT 1 FROM stock_balance WHERE item_id = ? AND (qty <> 0 OR amount_cents <> 0) LIMIT 1;)sql",
     "STOCK_ON_HAND", "该商品仍有库存，不能删除，可以停用"},
    {"warehouse",
     R"sql(SELECT 1 FROM stock_balance WHERE warehouse_id = ? AND (qty <> 0 OR amount_cents <> 0) LIMIT 1;)sql",
     "STOCK_ON_HAND", "该仓库仍有库存，不能删除，可以停用"},
    {"unit", R"sql(SELECT 1 FROM item WHERE unit_id = ? AND is_deleted = 0 LIMIT 1;)sql", "UNIT_IN_USE",
     "该计量单位仍有商品在用，不能删除，可以停用"},
    // A customer's partner has its id and the customer role.
    {"customer",
     R"sql(SELECT s.id FROM partner p JOIN partner s ON s.merged_into = p.id
           WHERE p.id = ? AND p.is_customer = 1 ORDER BY s.id LIMIT 1;)sql",
     "MERGE_TARGET_IN_USE", "「", "」已合并到该档案，不能删除；请先在「合并单位」中撤销该合并"},
    // A supplier's partner is reached through its map row; one that stands for a live
    // customer stays listed as that customer.
    {"supplier",
     R"sql(SELECT s.id FROM partner_legacy_map m JOIN partner p ON p.id = m.partner_id
           JOIN partner s ON s.merged_into = p.id
           WHERE m.side = 'supplier' AND m.legacy_id = ?
             AND NOT (p.is_customer = 1 AND EXISTS (SELECT 1 FROM customer c WHERE c.id = p.id AND c.is_deleted = 0))
           ORDER BY s.id LIMIT 1;)sql",
     "MERGE_TARGET_IN_USE", "「", "」已合并到该档案，不能删除；请先在「合并单位」中撤销该合并"},
};

void refuse_held_removal(sqlite3* conn, std::string_view table, std::int64_t id) {
    for (const RemovalHolder& holder : kRemovalHolders) {
        if (holder.table != table) continue;
        Stmt st(conn, holder.check_sql);
        st.bind_int(1, id);
        if (!st.step()) continue;
        if (holder.after.empty()) throw AppError(holder.code, std::string(holder.message));
        Stmt name(conn, kMemberNameSql);
        name.bind_int(1, st.column_int(0));
        throw AppError(holder.code, concat({holder.message, name.step() ? name.column_text(0) : "", holder.after}));
    }
}

// What is still open with a customer or supplier keeps it: its receivables or payables not
// yet settled, and what it paid ahead that no entry took, under the keys of its own
// partner ("C:" or "S:" with its id, "P:" with its partner's). Deleted, it would leave the
// receipts and payments page, which offers live records only, with its debts still in the
// aging; disabled, it stays there. A record merged into another partner owns nothing of
// its own: that partner's record answers for it.
struct BalanceHolder {
    std::string_view table;
    int direction;
    const char* keys_sql;    // ?1 the record's id
    const char* merged_sql;  // ?1 the record's id
    std::string_view message;
};

constexpr BalanceHolder kBalanceHolders[] = {
    {"customer", 1, R"sql(SELECT 'C:' || ?1 UNION ALL SELECT 'P:' || ?1)sql",
     R"sql(SELECT 1 FROM partner WHERE id = ?1 AND merged_into <> 0)sql",
     "该客户仍有未结清的应收或预收款（余额 "},
    {"supplier", -1,
     R"sql(SELECT 'S:' || ?1 UNION ALL SELECT 'P:' || partner_id FROM partner_legacy_map WHERE side = 'supplier' AND legacy_id = ?1)sql",
     R"sql(SELECT 1 FROM partner_legacy_map m JOIN partner p ON p.id = m.partner_id
           WHERE m.side = 'supplier' AND m.legacy_id = ?1 AND p.merged_into <> 0)sql",
     "该供应商仍有未结清的应付或预付款（余额 "},
};

void refuse_open_balance(sqlite3* conn, std::string_view table, std::int64_t id) {
    for (const BalanceHolder& holder : kBalanceHolders) {
        if (holder.table != table) continue;
        Stmt st(conn, concat({R"sql(SELECT e.entries, e.owed, s.ahead FROM (
  SELECT COUNT(*) AS entries, COALESCE(SUM(amount_cents - settled_cents), 0) AS owed FROM ar_ap_entry
  WHERE direction = ?2 AND status IN ('OPEN', 'PARTIAL') AND amount_cents <> settled_cents AND partner_key IN ()sql",
                              holder.keys_sql, R"sql()) e, (
  SELECT COALESCE(SUM(unallocated_cents), 0) AS ahead FROM settlement
  WHERE unallocated_cents <> 0 AND direction = ?2 AND partner_key IN ()sql",
                              holder.keys_sql, R"sql()) s WHERE NOT EXISTS ()sql", holder.merged_sql, ");"}));
        st.bind_int(1, id).bind_int(2, holder.direction);
        if (!st.step() || (st.column_int(0) == 0 && st.column_int(2) == 0)) return;
        throw AppError("OPEN_BALANCE", concat({holder.message, format_cents(checked_sub(st.column_int(1), st.column_int(2))),
                                               " 元），不能删除，可以停用；停用后仍可在「收付款」中核销"}));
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

void refuse_deleted_holder(sqlite3* conn, std::string_view table, std::string_view column, std::string_view value,
                           std::int64_t exclude_id, std::string_view label) {
    Stmt st(conn, concat({"SELECT code, name FROM ", table, " WHERE ", column, " = ? AND ", column,
                          " <> '' AND id <> ? AND is_deleted = 1 LIMIT 1;"}));
    st.bind_text(1, value).bind_int(2, exclude_id);
    if (!st.step()) return;
    throw AppError("DUPLICATE_CODE", concat({label, "已被已删除的档案「", st.column_text(0), " ", st.column_text(1),
                                             "」占用，请改用其它", label}));
}

std::string already_exists_message(std::string_view label, std::string_view value) {
    return concat({label, "已存在: ", value});
}

std::optional<std::string> check_reference(sqlite3* conn, const ReferenceCheck& ref, std::int64_t row_id,
                                           std::int64_t ref_id) {
    if (ref_id == 0) return std::nullopt;
    bool stored = false;
    if (row_id != 0) {
        Stmt st(conn, concat({"SELECT 1 FROM ", ref.table, " WHERE id = ? AND ", ref.id_column, " = ?;"}));
        st.bind_int(1, row_id).bind_int(2, ref_id);
        stored = st.step();
    }
    const std::string_view copied = ref.ref_column.empty() ? std::string_view("''") : ref.ref_column;
    Stmt st(conn, concat({"SELECT ", copied, ", ", ref.in_use ? "status" : "1", " FROM ", ref.ref_table,
                          " WHERE id = ? AND is_deleted = 0;"}));
    st.bind_int(1, ref_id);
    if (!st.step()) {
        if (!stored) throw AppError("NOT_FOUND", concat({ref.label, "不存在"}));
        if (ref.ref_column.empty()) return std::nullopt;
        Stmt kept(conn, concat({"SELECT ", ref.target_column, " FROM ", ref.table, " WHERE id = ?;"}));
        kept.bind_int(1, row_id);
        return kept.step() ? kept.column_text(0) : std::string();
    }
    std::string copy = st.column_text(0);
    if (ref.in_use && !stored && st.column_int(1) == 0) {
        const std::string named = ref.ref_column.empty() ? std::to_string(ref_id) : copy;
        throw AppError("INVALID_INPUT", concat({ref.label, "「", named, "」已停用，请选择在用的", ref.label}));
    }
    if (ref.ref_column.empty()) return std::nullopt;
    return copy;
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
    refuse_open_balance(conn, table, id);
    audit(conn, "delete", table, id, code);
}

}  // namespace vantri
