/*
 * Turns a list query into a WHERE text and a parameter list that grow in step, and maps a result
 * row to a DocSummary. Each condition appends its values in the order of its placeholders, so the
 * finished list can be bound from left to right. The select list and the row reader are tied to
 * each other by column position alone.
 */
#include "documents/doc_list_sql.h"

#include "core/app_error.h"
#include "core/db/sql_params.h"
#include "core/db/stmt.h"
#include "masterdata/item_list.h"

namespace vantri {

// read_doc_summary reads these by index, 0 to 15, so a column added or moved here must move there
// too. COALESCE gives a document without lines a converted quantity of 0 instead of NULL.
const std::string_view kDocSummaryColumns =
    "h.id, h.doc_no, h.doc_date, w.name, h.customer, h.total_qty, h.total_amount_cents, h.status, "
    "h.order_status, h.created_at, COALESCE((SELECT SUM(converted_qty) FROM doc_line WHERE doc_id = h.id), 0), "
    "h.biz_category, h.salesperson_id, h.salesperson_name, h.version, h.remark";

std::optional<std::string> parse_status_filter(std::string_view word) {
    if (word.empty() || word == "all") return std::nullopt;
    if (word == "draft") return "DRAFT";
    if (word == "approved") return "APPROVED";
    if (word == "reversed") return "VOIDED";
    throw AppError("INVALID_INPUT", "未知单据状态筛选: " + std::string(word));
}

// The tests mirror the ones in doc_list_conditions, where an amount bound of 0 or less adds
// nothing. A new filter there needs its test here as well.
bool filters_type_and_status_only(const DocListQuery& q) {
    return q.keyword.empty() && q.date_from.empty() && q.date_to.empty() && q.amount_min <= 0 && q.amount_max <= 0;
}

DocListConditions doc_list_conditions(const DocListQuery& q, bool scan_table) {
    DocListConditions c{scan_table ? " WHERE +h.doc_type = ?" : " WHERE h.doc_type = ?", {q.doc_type}};
    if (!q.keyword.empty()) {
        c.where +=
            R"( AND (h.doc_no LIKE ? ESCAPE '\' OR h.customer LIKE ? ESCAPE '\' OR h.salesperson_name LIKE ? ESCAPE '\' OR h.remark LIKE ? ESCAPE '\'))";
        const std::string pattern = like_pattern(q.keyword);
        // One pattern is bound four times, once for each LIKE above; the loop count must follow
        // the number of searched columns.
        for (int i = 0; i < 4; ++i) c.params.emplace_back(pattern);
    }
    // Both ends are included. Dates are compared as text, which matches calendar order for
    // YYYY-MM-DD, and a start after the end matches no row.
    if (!q.date_from.empty() && !q.date_to.empty()) {
        c.where += " AND h.doc_date BETWEEN ? AND ?";
        c.params.emplace_back(q.date_from);
        c.params.emplace_back(q.date_to);
    } else if (!q.date_from.empty()) {
        c.where += " AND h.doc_date >= ?";
        c.params.emplace_back(q.date_from);
    } else if (!q.date_to.empty()) {
        c.where += " AND h.doc_date <= ?";
        c.params.emplace_back(q.date_to);
    }
    if (auto status = parse_status_filter(q.status)) {
        c.where += " AND h.status = ?";
        c.params.emplace_back(*status);
    }
    if (q.amount_min > 0) {
        c.where += " AND h.total_amount_cents >= ?";
        c.params.emplace_back(q.amount_min);
    }
    if (q.amount_max > 0) {
        c.where += " AND h.total_amount_cents <= ?";
        c.params.emplace_back(q.amount_max);
    }
    return c;
}

DocSummary read_doc_summary(const Stmt& st) {
    DocSummary s;
    s.id = st.column_int(0);
    s.doc_no = st.column_text(1);
    s.doc_date = st.column_text(2);
    s.warehouse_name = st.column_text(3);
    s.customer = st.column_text(4);
    s.total_qty = st.column_int(5);
    s.total_amount_cents = st.column_int(6);
    s.status = st.column_text(7);
    s.order_status = st.column_text(8);
    s.created_at = st.column_text(9);
    s.converted_qty = st.column_int(10);
    s.biz_category = st.column_text(11);
    s.salesperson_id = st.column_int(12);
    s.salesperson_name = st.column_text(13);
    s.version = st.column_int(14);
    s.remark = st.column_text(15);
    return s;
}

}  // namespace vantri
