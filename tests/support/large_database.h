// A database file of about a gigabyte (or of another size), for the tests that need a
// backup's copy, a restore or the structure check to take a while: migrated, with a table
// "filler" of random 64 KiB blobs and a few free pages. Made once per size and test
// program and copied into place for each test.
#pragma once

#include "support/server_process.h"

namespace vantri::test {

inline constexpr int kLargeDatabaseMiB = 1024;

// The sandbox's app.db, made from the program's one large database.
void plant_large_database(const ServerSandbox& sandbox);

// Adds about `mib` MiB of random 64 KiB blobs to the table "filler" of the database file
// (made if missing), quickly; the file is left in WAL mode with nothing in its log.
void add_filler(const std::filesystem::path& file, int mib);

// The program's large database of about `mib` MiB, made on the first call; to be copied,
// never changed.
std::filesystem::path large_database_of(int mib);

}  // namespace vantri::test
