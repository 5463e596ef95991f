// MigratedDb: a fresh app.db in its own temporary directory, opened as the server opens
// it (one writer, four readers) and brought to the latest schema by the real migrations.
// Removed with its directory when the object goes out of scope.
#pragma once

#include "core/db/db.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri::test {

class MigratedDb {
public:
    MigratedDb();

    Db& db() { return db_; }
    const std::filesystem::path& path() const { return db_.path(); }

    // The first row of a one-column query, read in its own read transaction
    // (-1 / "<no row>" when there is no row). sql_write plants rows.
    std::int64_t query_int(std::string_view sql) const;
    std::string query_text(std::string_view sql) const;

private:
    TempDir dir_;
    Db db_;
};

}  // namespace vantri::test
