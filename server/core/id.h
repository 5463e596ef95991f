// Row ids for every row the program inserts with an id of its own.
// Layout: milliseconds since 2020-01-01 00:00:00 UTC shifted left by 12 bits, plus a
// counter in the low bits. Within one process ids never repeat and never go backwards,
// even when more than 4,096 are drawn in one millisecond or the wall clock steps back:
// each id is at least the previous one plus 1, so ordering rows by id orders them by
// creation. Safe from any thread.
#pragma once

#include <cstdint>

namespace vantri {

std::int64_t generate_id();

// The id that follows `previous` when the wall clock reads `unix_ms` milliseconds
// since 1970-01-01 UTC. generate_id applies it atomically to the process-wide last id;
// exposed so that the layout can be checked against a fixed clock.
std::int64_t next_id_after(std::int64_t previous, std::int64_t unix_ms);

}  // namespace vantri
