/*
 * Finds the highest sequence already used for a prefix and date with one range query and answers
 * the number after it, or 0001 when there is none.
 */
#include "documents/settlement_number.h"

#include "core/app_error.h"
#include "core/db/stmt.h"

#include <cstdint>
#include <cstdio>

namespace vantri {

std::string next_settle_no(sqlite3* db, std::string_view date, int direction) {
    std::string stem = direction == 1 ? "SK" : "FK";
    for (const char c : date) {
        if (c != '-') stem += c;
    }
    stem += '-';
    // Every number of the stem lies in [stem, stem with its "-" raised to "."): a range of
    // the unique index on settle_no.
    std::string past = stem;
    past.back() = '.';
    Stmt st(db, R"(SELECT settle_no FROM settlement WHERE settle_no >= ? AND settle_no < ? AND substr(settle_no, ?) <> '' AND substr(settle_no, ?) NOT GLOB '*[^0-9]*' ORDER BY length(settle_no) DESC, settle_no DESC LIMIT 1;)");
    // SQLite's substr counts from 1: the stem "SK20250307-" has 11 characters, so its sequence
    // starts at 12.
    const auto tail_start = static_cast<std::int64_t>(stem.size()) + 1;
    st.bind_text(1, stem).bind_text(2, past).bind_int(3, tail_start).bind_int(4, tail_start);
    std::int64_t sequence = 1;
    if (st.step()) {
        const std::string highest = st.column_text(0);
        const std::string digits = highest.substr(stem.size());
        // Eighteen digits are at most 999999999999999999, so neither std::stoll nor the added 1
        // can pass 64 bits; a longer sequence is refused.
        if (digits.size() > 18) throw AppError("DOC_NO", "单据号取号失败");
        sequence = std::stoll(digits) + 1;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(sequence));
    return stem + number;
}

}  // namespace vantri
