// An estimate of how many stock-ledger rows lie before, within and after a stretch of
// biz_time, read from the ledger's ids instead of counted. Ids grow with the moment a row
// is written, and rows are written for about the time they carry, so the first id whose
// row has at least a given time (found by halving the id range) splits the ids about
// where that time splits the rows. It only picks between statements that give the same
// figures; it never decides which rows count. Runs on the caller's read connection.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace vantri {

// Measured in ids: a share of `all` is the same share of the rows when they were written
// at an even pace.
struct LedgerSplit {
    std::int64_t all = 0;     // the whole id range
    std::int64_t before = 0;  // rows whose biz_time sorts below `start`
    std::int64_t within = 0;  // rows from `start` on and below `end`
    std::int64_t after = 0;   // rows whose biz_time sorts at or above `end`
};

// `start` "" puts nothing before, `end` "" nothing after; an `end` below `start` leaves
// nothing within.
LedgerSplit estimate_ledger_split(sqlite3* conn, const std::string& start, const std::string& end);

}  // namespace vantri
