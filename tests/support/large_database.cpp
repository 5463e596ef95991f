#include "support/large_database.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <mutex>
#include <string>

namespace vantri::test {

namespace fs = std::filesystem;

namespace {

constexpr int kBlobBytes = 64 * 1024;
constexpr int kRowsPerWrite = 1024;

}  // namespace

// Each page is written once, in rollback mode with no syncs, where the log would write it
// twice and wait for each checkpoint (minutes under Wine).
void add_filler(const fs::path& file, int mib) {
    const Connection db = open_connection(file, OpenMode::read_write);
    exec_sql(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;");
    exec_sql(db.get(), "CREATE TABLE IF NOT EXISTS filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL);");
    const int rows = mib * 1024 / (kBlobBytes / 1024);
    for (int done = 0; done < rows; done += kRowsPerWrite) {
        exec_sql(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                               std::to_string(kRowsPerWrite) + ") INSERT INTO filler (data) SELECT randomblob(" +
                               std::to_string(kBlobBytes) + ") FROM n;");
    }
    exec_sql(db.get(), "PRAGMA journal_mode=WAL;");
}

namespace {

void make_large_database(const fs::path& file, int mib) {
    {
        Db db(file, 1);
        migrate(db);
    }
    add_filler(file, mib);
    Db db(file, 1);
    // A few rows gone: their pages are on the free list.
    sql_write(db, "DELETE FROM filler WHERE id % 512 = 0;");
}  // closing copies the log into the file

}  // namespace

fs::path large_database_of(int mib) {
    static std::mutex made_mutex;
    static TempDir made_in;
    const fs::path made = made_in / ("large-" + std::to_string(mib) + ".db");
    const std::lock_guard lock(made_mutex);
    if (!fs::exists(made)) make_large_database(made, mib);
    return made;
}

void plant_large_database(const ServerSandbox& sandbox) {
    const fs::path made = large_database_of(kLargeDatabaseMiB);
    fs::create_directories(sandbox.data_dir());
    fs::copy_file(made, sandbox.data_dir() / "app.db", fs::copy_options::overwrite_existing);
}

}  // namespace vantri::test
