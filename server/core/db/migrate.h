// Bringing a database to the latest schema. migrate applies, in version order, every
// step of migration_list that the database has not recorded, each in its own
// BEGIN IMMEDIATE transaction, and refuses to go on ("MIGRATION_CHECKSUM") when a recorded
// step's text has changed since. A database without any migration history also gets the
// cash fund account. Records of versions this program does not know are ignored.
// `progress`, when given, hears how far the missing steps are (migration_runner.h); it is
// not called when nothing is missing.
#pragma once

#include <functional>

namespace vantri {

class Db;

void migrate(Db& db, const std::function<void(int percent)>& progress = {});

// The version of the last step (the schema version a migrated database has).
int latest_schema_version();

}  // namespace vantri
