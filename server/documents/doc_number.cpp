/*
 * Builds a document number from the prefix, the digits of the date and a counter that a single
 * upsert creates or advances.
 */
#include "documents/doc_number.h"

#include "core/app_error.h"
#include "core/db/stmt.h"

#include <cstdio>

namespace vantri {

std::string next_doc_no(sqlite3* db, std::string_view prefix, std::string_view doc_date) {
    std::string period;
    for (char c : doc_date) {
        if (c != '-') period += c;
    }
    // "2025-03-07" leaves the eight characters 20250307, while "2025-3-7" leaves six and is
    // refused before a number is drawn.
    if (period.size() != 8) throw AppError("INVALID_INPUT", "单据日期格式应为 YYYY-MM-DD");

    // The first draw for a prefix and day inserts 1; later ones hit the conflict, add 1 and return
    // the new value, so no separate read is needed.
    Stmt st(db, R"(INSERT INTO doc_seq (doc_type, period_key, next_val) VALUES (?, ?, 1) ON CONFLICT (doc_type, period_key) DO UPDATE SET next_val = next_val + 1 RETURNING next_val;)");
    st.bind_text(1, prefix).bind_text(2, period);
    if (!st.step()) throw AppError("DOC_NO", "单据号取号失败");
    std::int64_t value = st.column_int(0);

    std::string number(prefix);
    number += period;
    char counter[32];
    std::snprintf(counter, sizeof counter, "-%04lld", static_cast<long long>(value));
    number += counter;
    return number;
}

}  // namespace vantri
