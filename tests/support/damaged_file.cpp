/*
 * Asks SQLite for the page size and the table's root page, closes the database, then overwrites
 * that page in the file.
 */
#include "support/damaged_file.h"

#include "core/db/db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace vantri::test {

void overwrite_root_page(const std::filesystem::path& file, const std::string& table) {
    std::int64_t page_size = 0;
    std::int64_t root = 0;
    {
        Db db(file, 1);
        page_size = std::stoll(sql_rows(db, "PRAGMA page_size;").at(0));
        root = std::stoll(sql_rows(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "';").at(0));
    }
    const std::string junk(static_cast<std::size_t>(page_size), '\x5a');
    // Opening with in and out keeps the existing contents; out alone would truncate the file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Pages count from 1: with 4096-byte pages, root 3 starts at byte 8192.
    f.seekp((root - 1) * page_size);
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    ASSERT_TRUE(f.good()) << file;
}

}  // namespace vantri::test
