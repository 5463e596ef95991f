// Partner keys as the partner reports read them: the name to show for a key, the
// direction a statement takes when none is asked for, and the "?, ?, …" list that binds
// a key family (also used to build other IN lists). All run on the caller's connection
// inside its read transaction. Numbers of "P:", "C:" and "S:" keys follow the rules of
// masterdata/partner_key.h (one beyond 64 bits raises std::out_of_range).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

// n question marks joined by ", "; "" for 0.
std::string sql_placeholders(std::size_t n);

// The final partner's name; else, for a "C:", "S:" or "P:" key, the name of that
// customer, supplier or partner row (deleted ones too); else "".
std::string partner_display_name(sqlite3* conn, std::string_view key);

// The partner_name of the newest entry under exactly this key, else of the newest
// settlement, else "": how a counterparty without a record ("T:" keys) is named.
std::string recorded_partner_name(sqlite3* conn, const std::string& key);

// -1 (payable) or 1 (receivable): "S:" keys -1, "C:" and "T:" keys 1; a partner that is
// only a supplier or only a customer by its role; otherwise -1 only when the partner's
// key family has payable entries and no receivable ones (voided entries not counted).
int partner_default_direction(sqlite3* conn, std::string_view key);

}  // namespace vantri
