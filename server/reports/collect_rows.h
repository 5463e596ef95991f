// The list form of a report whose stream form hands its rows on one at a time: the rows
// a scan gives its sink, collected in one read transaction.
#pragma once

#include "core/db/db.h"

#include <vector>

namespace vantri {

// `scan(conn, sink)` runs the report's statement on `conn`, calling sink(row) per row.
template <typename Row, typename Scan>
std::vector<Row> collect_rows(const Db& db, Scan scan) {
    std::vector<Row> rows;
    db.read([&](sqlite3* conn) {
        scan(conn, [&rows](const Row& row) {
            rows.push_back(row);
            return true;
        });
    });
    return rows;
}

}  // namespace vantri
