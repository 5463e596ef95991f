// Items keep the name of their unit beside its id (item.unit), which lists, documents,
// reports and export files read. sync_item_unit_names brings that copy in step after a
// unit is written, on the caller's write connection; the item service fills it from the
// unit when an item is saved. Items without a unit (unit id 0) keep their own text.
#pragma once

#include <cstdint>

struct sqlite3;

namespace vantri {

// Every item of the unit, deleted ones too, gets the unit's current name; nothing else of
// the items changes.
void sync_item_unit_names(sqlite3* conn, std::int64_t unit_id);

}  // namespace vantri
