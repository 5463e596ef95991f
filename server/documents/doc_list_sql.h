// The filter of the paged document list as SQL: the condition text on doc_header h, in a
// fixed order, with its parameters (always bound, never pasted into the text), and the
// select list every document list reads into a DocSummary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/sql_params.h"
#include "documents/doc_records.h"

namespace vantri {

class Stmt;

// "draft", "approved", "reversed" give the stored status; "" and "all" none; any other
// word raises INVALID_INPUT "未知单据状态筛选: " + word.
std::optional<std::string> parse_status_filter(std::string_view word);

// " WHERE h.doc_type = ?" and an " AND …" per filter given.
using DocListConditions = SqlConditions;

// The conditions of the query's type, keyword (doc_no, counterparty, salesperson or remark
// containing it literally), date range, status and amount range. With `scan_table` the
// type is tested as "+h.doc_type", which keeps SQLite from the type indexes: the table is
// then read once in id order, which beats fetching most of it row by row through an
// index when one type holds most documents.
DocListConditions doc_list_conditions(const DocListQuery& query, bool scan_table = false);

// Whether the query filters by nothing but type and status.
bool filters_type_and_status_only(const DocListQuery& query);

// The columns that read_doc_summary expects, from doc_header h joined with warehouse w.
extern const std::string_view kDocSummaryColumns;

DocSummary read_doc_summary(const Stmt& st);

}  // namespace vantri
