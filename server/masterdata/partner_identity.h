// Partner identity: every customer and supplier has one row in `partner`. A customer's
// partner has the customer's id; a supplier's partner has an id of its own, reached
// through the ("supplier", supplier id) row of `partner_legacy_map`. Merged partners
// point at their target through `merged_into`; the final partner is reached by following
// those links, at most 32 steps, so a cycle cannot loop forever.
// Every function runs on the connection of the caller's transaction and opens none of
// its own; ensure_partner_for_legacy writes, so it needs the writer of Db::write.
// Absence is answered with 0, never with an error; database errors pass through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

// The `side` argument: 0 is the customer side, any other value the supplier side.
inline constexpr int kCustomerSide = 0;
inline constexpr int kSupplierSide = 1;

// The final partner id of a customer or supplier, 0 when it has none. Never writes.
std::int64_t resolve_partner_id(sqlite3* db, int side, std::int64_t id);

// resolve_partner_id, creating the partner row (origin "AUTO_ARCHIVE", copied from the
// customer or supplier row, deleted ones too) and for a supplier its map row when
// missing. 0 for an id of 0 or less or a customer/supplier that does not exist.
std::int64_t ensure_partner_for_legacy(sqlite3* db, int side, std::int64_t id);

// Follows merged_into from partner_id while it names another partner, at most 32 steps.
std::int64_t final_partner_id(sqlite3* db, std::int64_t partner_id);

// partner_id first, then every partner merged into it directly or through others,
// breadth first in ascending id per level, each id once whatever cycles the links hold.
std::vector<std::int64_t> merged_partner_ids(sqlite3* db, std::int64_t partner_id);

bool partner_code_exists(sqlite3* db, std::string_view code);

// The code when no partner has it, else the code with the suffix appended as often as
// needed (checked up to eight times; the ninth copy is returned unchecked).
std::string unique_partner_code(sqlite3* db, const std::string& code, const std::string& suffix);

}  // namespace vantri
