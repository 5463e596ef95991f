// The loop under migrate: creates schema_migration when missing, then applies the given
// steps that the database has not recorded. Each step re-reads its own record inside its
// write transaction, so a second process migrating the same file at the same time skips
// a step that the first has just committed (or fails on a different checksum) instead of
// running it twice. Returns whether the database had no migration history at the start.
// Tests call it with a prefix of migration_list to build a database of an older version.
// `progress`, when given and when any step is missing, is told 0 before the first one and
// the whole percent of the missing steps applied after each.
#pragma once

#include <functional>
#include <span>

#include "core/db/migration_step.h"

namespace vantri {

class Db;

bool apply_missing_migrations(Db& db, std::span<const MigrationStep> steps,
                              const std::function<void(int percent)>& progress = {});

}  // namespace vantri
