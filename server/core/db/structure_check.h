// The structural check of the database file made at every start, right after it is
// opened: SQLite's quick_check (every page and b-tree walked, without matching indexes
// to their tables). A file that fails it, or is no database at all, is noted as damaged
// in Db::damage() with the check's first findings; other failures (I/O, a busy file)
// raise as the Db raises them.
#pragma once

namespace vantri {

class Db;

// Whether the file passed.
bool check_database_structure(Db& db);

}  // namespace vantri
