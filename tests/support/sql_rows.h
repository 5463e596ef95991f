// Test helpers for looking at and planting rows. sql_rows runs one query in a read
// transaction and returns each row as its columns joined by '|' (NULL as ""); sql_write
// runs SQL text (one or more statements) in one write transaction; make_sqlite makes a
// SQLite file by hand from SQL text (created when missing) and returns its path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {
class Db;
}

namespace vantri::test {

std::vector<std::string> sql_rows(const Db& db, std::string_view sql);
void sql_write(Db& db, std::string_view sql);
std::filesystem::path make_sqlite(const std::filesystem::path& file, std::string_view sql);

}  // namespace vantri::test
