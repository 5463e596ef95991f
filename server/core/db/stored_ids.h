// The start-up step that carries row ids on across a restart: the id generator continues
// above the largest id already stored, so ids stay strictly increasing even when the wall
// clock has been set back since they were made. It reads MAX(id) of every table keyed by
// an integer `id` (one seek to the end of each primary key, whatever the table's size),
// and must run before anything makes an id. When the newest stored id is later than the
// clock, one WARN line tells the shop that its clock is behind.
#pragma once

#include <cstdint>

namespace vantri {

class Db;

// Returns the largest stored id, 0 when there is none.
std::int64_t continue_ids_after_stored(const Db& db);

}  // namespace vantri
