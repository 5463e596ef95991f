// Settlement numbers: "SK" (receipts) or "FK" (payments), the settlement date's eight
// digits, "-", and a sequence per prefix and date padded to at least four digits
// (SK20250307-0001 … SK20250307-9999, SK20250307-10000, SK20250307-10001, …).
// next_settle_no reads the highest number of its stem on the connection of the caller's
// write transaction: the writer is single, so the number it answers is free until that
// transaction inserts it. The highest number is the longest, then the greatest text, so
// sequences past 9999 keep counting. Numbers of the stem whose sequence is not all digits
// are not counted. A date in the past continues that date's sequence.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

// `date` is "YYYY-MM-DD" (its "-" are dropped); direction 1 gives "SK", any other "FK".
std::string next_settle_no(sqlite3* db, std::string_view date, int direction);

}  // namespace vantri
