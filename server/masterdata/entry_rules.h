// What a master-data field refuses when a value is entered through the API, so that every
// value it accepts comes back unchanged from an export file and its import: no text
// begins or ends with a space, tab, CR or LF (the import trims its cells) or holds NUL (no
// workbook can carry it; other control characters are kept), a barcode holds
// no "|" (the export joins an item's barcodes with it) and a credit limit is not negative
// (the import reads only unsigned amounts). The import itself cannot bring such values in.
// A value that the record already holds passes, so rows stored before these rules keep
// working. Item category names are checked with their own rules (item_categories.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

// The refusal of the value for the field (its JSON key and column), in full ("条码不能包含
// 「|」"); empty when the value is acceptable.
std::string entry_problem(std::string_view field, std::string_view text);
std::string entry_problem(std::string_view field, std::int64_t value);

// On the caller's write connection: INVALID_INPUT with entry_problem's text unless the
// value is acceptable or the live row stored_id of the table already holds it in that
// column (stored_id 0 when creating). Flags have no rules.
void require_entry_value(sqlite3* conn, std::string_view table, std::string_view field, const std::string& value,
                         std::int64_t stored_id);
void require_entry_value(sqlite3* conn, std::string_view table, std::string_view field, std::int64_t value,
                         std::int64_t stored_id);
inline void require_entry_value(sqlite3*, std::string_view, std::string_view, bool, std::int64_t) {}

}  // namespace vantri
