/*
 * Decides whether an entered value is acceptable for its field and throws when it is not. The
 * wording of a refusal comes from entry_problem, which needs no database; only a refused value is
 * then looked up in the stored row, where an equal value lets it pass.
 */
#include "masterdata/entry_rules.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "masterdata/text_limits.h"

#include <string>
#include <type_traits>

namespace vantri {

namespace {

// What the import trims from every cell.
constexpr std::string_view kCellBlanks = " \t\r\n";

// The table and field names are joined into the SQL, since a parameter cannot stand for an
// identifier, so callers must pass fixed names and never request text.
template <class Value>
bool stored_value_is(sqlite3* conn, std::string_view table, std::string_view field, const Value& value,
                     std::int64_t stored_id) {
    // A record being created has no earlier value that could excuse the new one.
    if (stored_id == 0) return false;
    Stmt st(conn, "SELECT " + std::string(field) + " FROM " + std::string(table) +
                      " WHERE id = ? AND is_deleted = 0;");
    st.bind_int(1, stored_id);
    if (!st.step()) return false;
    if constexpr (std::is_same_v<Value, std::string>) {
        return st.column_text(0) == value;
    } else {
        return st.column_int(0) == value;
    }
}

template <class Value>
void require_value(sqlite3* conn, std::string_view table, std::string_view field, const Value& value,
                   std::int64_t stored_id) {
    std::string problem = entry_problem(field, value);
    // The order matters for cost: an acceptable value returns here without a query.
    if (problem.empty() || stored_value_is(conn, table, field, value, stored_id)) return;
    throw AppError("INVALID_INPUT", std::move(problem));
}

}  // namespace

std::string entry_problem(std::string_view field, std::string_view text) {
    const std::string label(text_limit(field).label);
    // Empty text passes, and testing for it first keeps front() and back() off an empty view,
    // where they are undefined.
    if (!text.empty() && (kCellBlanks.find(text.front()) != std::string_view::npos ||
                          kCellBlanks.find(text.back()) != std::string_view::npos)) {
        return label + "不能以空格、制表符或换行开头或结尾";
    }
    if (text.find('\0') != std::string_view::npos) return label + "不能包含空字符（U+0000）";
    if (field == "barcode" && text.find('|') != std::string_view::npos) return label + "不能包含「|」";
    return {};
}

std::string entry_problem(std::string_view field, std::int64_t value) {
    // Zero passes; -1 is the first amount refused.
    if (field == "credit_limit_cents" && value < 0) return "信用额度不能为负数";
    return {};
}

void require_entry_value(sqlite3* conn, std::string_view table, std::string_view field, const std::string& value,
                         std::int64_t stored_id) {
    require_value(conn, table, field, value, stored_id);
}

void require_entry_value(sqlite3* conn, std::string_view table, std::string_view field, std::int64_t value,
                         std::int64_t stored_id) {
    require_value(conn, table, field, value, stored_id);
}

}  // namespace vantri
