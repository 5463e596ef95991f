// The checks that item, supplier and customer rows share: the code cell (required, unique
// within the file, matched to an existing record of the kind, never to a deleted one) and
// the yes/no "启用" cell. Each appends its problem to the report under the row and caption.
// And the update of a matched record that writes only the cells its row gives: those that
// change a stored value (master_cells.h).
#pragma once

#include "core/db/soft_delete.h"
#include "core/db/stmt.h"
#include "exchange/import_holders.h"
#include "exchange/import_report.h"
#include "exchange/import_values.h"
#include "exchange/master_cells.h"
#include "masterdata/dao_support.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vantri {

// Matches the code cells of a file, row after row, against the existing records (deleted
// ones included), which must outlive it.
template <class Record>
class CodeMatcher {
public:
    explicit CodeMatcher(const std::vector<Record>& records) {
        existing_.reserve(records.size());
        for (const Record& record : records) existing_.try_emplace(record.code, &record);
    }

    // The code a code cell gives: the cell as it stands when a record has exactly that
    // code, as both exports write a code that begins with an apostrophe ("'-A1"); else its
    // value (master_cells.h), so the CSV export's "'-A1" of the code -A1 gives -A1. A live
    // record wins over a deleted one.
    std::string code_of(std::string_view cell) const {
        std::string value = cell_value(cell);
        const auto exact = existing_.find(cell);
        if (exact == existing_.end() || value == cell) return value;
        const auto read = existing_.find(value);
        if (exact->second->is_deleted && read != existing_.end() && !read->second->is_deleted) return value;
        return std::string(cell);
    }

    // The live record with the code, or none for a new record. An empty code ("不能为空"),
    // one an earlier row used ("与第 N 行重复") and one of a deleted record
    // ("编码已被已删除的档案占用，请改用其它编码") are problems and match nothing.
    const Record* match(int row, const std::string& code, std::string_view caption, ImportReport& report) {
        if (code.empty()) {
            report.add_error(row, caption, "不能为空");
            return nullptr;
        }
        const auto [first, fresh] = seen_.try_emplace(code, row);
        if (!fresh) {
            report.add_error(row, caption, "与第 " + std::to_string(first->second) + " 行重复");
            return nullptr;
        }
        const auto found = existing_.find(code);
        if (found == existing_.end()) return nullptr;
        if (found->second->is_deleted) {
            report.add_error(row, caption, code_held_problem(true, caption, code));
            return nullptr;
        }
        return found->second;
    }

private:
    std::unordered_map<std::string_view, const Record*> existing_;
    std::unordered_map<std::string, int> seen_;
};

// The "启用" cell against the stored status (none for a new record): an empty cell, one
// that reads as the export wrote the stored status, and the stored status itself give
// nothing; yes or no gives the status; any other text is the problem kYesNoMessage.
inline std::optional<bool> read_status_cell(int row, std::string_view caption, const ColumnMap& columns,
                                            const SheetRow& cells, std::optional<bool> stored,
                                            ImportReport& report) {
    const std::string exported = stored ? yes_no_text(*stored) : std::string();
    const std::optional<std::string> text = cell_change(columns, cells, caption, stored ? &exported : nullptr);
    if (!text) return std::nullopt;
    if (!is_yes_text(*text) && !is_no_text(*text)) {
        report.add_error(row, caption, std::string(kYesNoMessage));
        return std::nullopt;
    }
    const bool status = is_yes_text(*text);
    if (stored == status) return std::nullopt;
    return status;
}

// A given cell as the parameter; one not given as NULL, which the update reads as "keep
// the stored value" (COALESCE(?, column)).
template <class T>
void bind_given(Stmt& st, int index, const std::optional<T>& value) {
    if (!value) {
        st.bind_text(index, std::string_view{});
    } else if constexpr (std::is_same_v<T, std::string>) {
        st.bind_text(index, *value);
    } else {
        st.bind_int(index, static_cast<std::int64_t>(*value));
    }
}

// Runs the update of a matched record's given cells on the caller's write connection:
// `sql` takes the cells in order (each as COALESCE(?n, column)), then updated_at,
// updated_by, the id and the code, and changes the row only when it is live under that
// code; NOT_FOUND "记录不存在或已删除" when none was changed (the record was deleted or
// given another code since it was read).
template <class... Cells>
void update_given_cells(sqlite3* conn, std::string_view sql, std::int64_t id, const std::string& code,
                        const Cells&... cells) {
    Stmt st(conn, sql);
    int index = 0;
    (bind_given(st, ++index, cells), ...);
    bind_updated_stamp(st, index + 1, current_stamp());
    st.bind_int(index + 3, id);
    st.bind_text(index + 4, code);
    st.run();
    require_changed_row(conn);
}

}  // namespace vantri
