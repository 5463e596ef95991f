// Document numbers: prefix, the document date as YYYYMMDD, "-", and a counter per prefix
// and day with at least four digits (XSCK20250307-0001, …, XSCK20250307-10000).
// next_doc_no draws from doc_seq on the connection of the caller's Db::write callback, so
// a number is consumed only when the caller commits; a rolled-back draw is drawn again.
// Only the length of the date is checked here ("2025-03-07" and "20250307" are the same
// day); the document code checks the date itself.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

std::string next_doc_no(sqlite3* db, std::string_view prefix, std::string_view doc_date);

}  // namespace vantri
