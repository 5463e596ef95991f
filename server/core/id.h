// Row ids for every row the program inserts with an id of its own.
// Layout: milliseconds since 2020-01-01 00:00:00 UTC shifted left by 12 bits, plus a
// counter in the low bits. Within one process ids never repeat and never go backwards,
// even when more than 4,096 are drawn in one millisecond or the wall clock steps back:
// each id is at least the previous one plus 1, so ordering rows by id orders them by
// creation. Across restarts the same holds once continue_ids_after has been handed the
// largest id already stored, before the first new one is made. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace vantri {

std::int64_t generate_id();

// Every id made from now on is larger than `stored`; while the clock is ahead of it, ids
// keep their plain time-based form.
void continue_ids_after(std::int64_t stored);

// The wall-clock moment, to the millisecond, that an id's time part stands for.
std::chrono::system_clock::time_point id_time(std::int64_t id);

// The id that follows `previous` when the wall clock reads `unix_ms` milliseconds
// since 1970-01-01 UTC. generate_id applies it atomically to the process-wide last id;
// exposed so that the layout can be checked against a fixed clock.
std::int64_t next_id_after(std::int64_t previous, std::int64_t unix_ms);

}  // namespace vantri
