// Reading documents: one with its lines, the newest of a type, and filtered pages.
#include "documents/document_engine.h"

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "documents/doc_list_sql.h"
#include "documents/doc_rows.h"
#include "documents/doc_types.h"
#include "documents/line_amounts.h"

#include <iterator>
#include <optional>

namespace vantri {

namespace {

constexpr std::string_view kStatuses[] = {"DRAFT", "APPROVED", "VOIDED"};

// The ids of one type's documents (of one status when given), newest first, `limit` of
// them (negative: all) from `offset` on. Each status is one range of the (doc_type,
// status) index and lies there in id order; SQLite merges the ranges, so nothing is
// sorted and reading stops after the page. The table's CHECK allows only these three
// statuses, so together the ranges hold every document of the type.
std::vector<std::int64_t> newest_ids(sqlite3* c, const std::string& doc_type, const std::optional<std::string>& status,
                                     std::int64_t limit, std::int64_t offset) {
    std::vector<std::string_view> statuses(std::begin(kStatuses), std::end(kStatuses));
    if (status) statuses = {*status};
    std::string sql;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (i > 0) sql += " UNION ALL ";
        sql += "SELECT h.id FROM doc_header h WHERE h.doc_type = ? AND h.status = ?";
    }
    sql += " ORDER BY 1 DESC LIMIT ? OFFSET ?;";
    Stmt st(c, sql);
    int index = 1;
    for (std::string_view s : statuses) {
        st.bind_text(index, doc_type).bind_text(index + 1, s);
        index += 2;
    }
    st.bind_int(index, limit).bind_int(index + 1, offset);
    std::vector<std::int64_t> ids;
    while (st.step()) ids.push_back(st.column_int(0));
    return ids;
}

// Whether reading the type's documents should scan the table: the type holds more than
// a few thousand documents (fewer cost little through an index whatever the table's
// size) and more than a quarter of all. Counting the type stops as soon as each question
// is decided, so a large type costs no full count of its own.
bool holds_large_share(sqlite3* c, const std::string& doc_type) {
    constexpr std::int64_t kFewDocuments = 4096;
    auto type_holds_more_than = [&](std::int64_t n) {
        Stmt st(c, R"(SELECT COUNT(*) FROM (SELECT 1 FROM doc_header WHERE doc_type = ? LIMIT ?);)");
        st.bind_text(1, doc_type).bind_int(2, n + 1);
        return st.step() && st.column_int(0) > n;
    };
    if (!type_holds_more_than(kFewDocuments)) return false;
    Stmt all(c, R"(SELECT COUNT(*) FROM doc_header;)");
    return all.step() && type_holds_more_than(all.column_int(0) / 4);
}

// The summaries of the documents with these ids, newest first.
std::vector<DocSummary> summaries_of(sqlite3* c, const std::vector<std::int64_t>& ids) {
    std::vector<DocSummary> rows;
    if (ids.empty()) return rows;
    std::string sql = "SELECT " + std::string(kDocSummaryColumns) +
                      " FROM doc_header h JOIN warehouse w ON w.id = h.warehouse_id WHERE h.id IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += std::to_string(ids[i]);
    }
    sql += ") ORDER BY h.id DESC;";
    Stmt st(c, sql);
    while (st.step()) rows.push_back(read_doc_summary(st));
    return rows;
}

}  // namespace

DocDetail DocumentEngine::detail(std::int64_t id) const {
    DocDetail d;
    db_.read([&](sqlite3* c) { d = read_doc_detail(c, id); });
    return d;
}

std::vector<DocSummary> DocumentEngine::list(const std::string& doc_type, int limit) const {
    require_doc_type(doc_type);
    std::vector<DocSummary> rows;
    db_.read([&](sqlite3* c) { rows = summaries_of(c, newest_ids(c, doc_type, std::nullopt, limit, 0)); });
    return rows;
}

DocListPage DocumentEngine::list_page(const DocListQuery& query) const {
    require_doc_type(query.doc_type);
    DocListPage page;
    page.page = query.page < 1 ? 1 : query.page;
    page.page_size = query.page_size <= 0 ? 20 : (query.page_size > 100 ? 100 : query.page_size);
    const std::int64_t offset = static_cast<std::int64_t>(page.page - 1) * page.page_size;
    const std::optional<std::string> status = parse_status_filter(query.status);
    const bool type_and_status_only = filters_type_and_status_only(query);
    db_.read([&](sqlite3* c) {
        // Through the type indexes every document of the type costs a row lookup; reading
        // the table in id order costs less per row. The scan wins once the type holds a
        // large share of all documents, unless a date range narrows the type-date index.
        const bool scan_table =
            query.date_from.empty() && query.date_to.empty() && holds_large_share(c, query.doc_type);
        const DocListConditions cond = doc_list_conditions(query, scan_table);
        std::vector<std::int64_t> ids;
        if (scan_table && !type_and_status_only) {
            // The filter reads every document of the type anyway: one pass counts, sums
            // and picks the page, instead of one pass for the totals and one for the rows.
            Stmt matches(c, "SELECT h.id, h.total_amount_cents FROM doc_header h" + cond.where + " ORDER BY h.id DESC;");
            cond.bind(matches);
            while (matches.step()) {
                if (page.total_count >= offset && page.total_count < offset + page.page_size) {
                    ids.push_back(matches.column_int(0));
                }
                ++page.total_count;
                page.total_amount_cents = checked_add(page.total_amount_cents, matches.column_int(1));
            }
        } else {
            Stmt totals(c, "SELECT COUNT(*), COALESCE(SUM(h.total_amount_cents), 0) FROM doc_header h" + cond.where + ";");
            cond.bind(totals);
            if (totals.step()) {
                page.total_count = totals.column_int(0);
                page.total_amount_cents = totals.column_int(1);
            }
            if (type_and_status_only) {
                ids = newest_ids(c, query.doc_type, status, page.page_size, offset);
            } else {
                // Only the ids of the matching documents are sorted, not whole rows.
                Stmt matches(c, "SELECT h.id FROM doc_header h" + cond.where + " ORDER BY h.id DESC LIMIT ? OFFSET ?;");
                const int next = cond.bind(matches);
                matches.bind_int(next, page.page_size).bind_int(next + 1, offset);
                while (matches.step()) ids.push_back(matches.column_int(0));
            }
        }
        page.rows = summaries_of(c, ids);
    });
    return page;
}

}  // namespace vantri
