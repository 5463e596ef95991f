// Whether an opening-balance kind may still be imported. Each kind is loaded once: its own
// earlier import or ordinary business of that kind closes it for good.
//   stock: any stock-ledger row, or any approved document other than an opening receipt
//     (OTH_IN of category OPENING);
//   receivable / payable: an opening entry of that direction, any ordinary receivable or
//     payable entry, or an approved document as for stock;
//   fund: any settlement, or an earlier fund import (its audit row, also when it had no
//     rows).
// The reason is empty while the kind is allowed.
#pragma once

#include "core/db/db.h"
#include "exchange/opening_kinds.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

// "；如需重来请清空数据目录重建后再导入": what an import adds to the reason.
inline constexpr std::string_view kOpeningRefusalSuffix = "；如需重来请清空数据目录重建后再导入";

// Column 0 of the first row of `sql` as an integer; 0 when there is no row.
std::int64_t query_count(sqlite3* conn, const char* sql);

// The reason the kind is refused, read on the caller's connection.
std::string opening_blocker_query(sqlite3* conn, OpeningKind kind);

// The same in a read transaction of its own.
std::string opening_blocker(const Db& db, OpeningKind kind);

}  // namespace vantri
