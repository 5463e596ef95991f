// Whether any SQLite connection, of this program or another, has a database file open,
// for the files that a reader made beside it (the -wal and -shm of a WAL database). A
// connection to a WAL database holds SQLite's shared lock on the file for as long as it is
// open, and takes that lock before it opens the file's -wal; while with_database_unused
// holds the same range exclusively, no connection is open and none can open, so what it
// removes beside the file is no other program's.
#pragma once

#include <filesystem>
#include <functional>

namespace vantri::platform {

// Runs `act` while holding SQLite's reader range of `database` exclusively and returns
// true; returns false without running it when a connection holds the file, or the file
// cannot be opened for writing or locked.
bool with_database_unused(const std::filesystem::path& database, const std::function<void()>& act);

}  // namespace vantri::platform
