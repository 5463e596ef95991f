// The large database of the benchmarks that need one: fills a database with about
// `megabytes` of incompressible rows (64 KB each, in table bench_blob keyed by an integer
// id), in 64 MB transactions, and checkpoints the log into the file.
#pragma once

#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "support/sql_rows.h"

#include <string>

namespace vantri::bench {

inline constexpr int kBlobBytes = 64 * 1024;

inline void fill_with_blobs(Db& db, int megabytes) {
    test::sql_write(db, "CREATE TABLE bench_blob (id INTEGER PRIMARY KEY, data BLOB NOT NULL);");
    const int rows = megabytes * 1024 * 1024 / kBlobBytes;
    for (int done = 0; done < rows; done += 1024) {
        db.write([&](sqlite3* conn) {
            exec_sql(conn, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1024) "
                           "INSERT INTO bench_blob (data) SELECT randomblob(" + std::to_string(kBlobBytes) + ") FROM n;");
        });
    }
    db.with_writer([](sqlite3* conn) { exec_sql(conn, "PRAGMA wal_checkpoint(TRUNCATE);"); });
}

}  // namespace vantri::bench
