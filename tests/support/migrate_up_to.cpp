/*
 * Applies the leading part of the migration list, up to a given version.
 */
#include "support/migrate_up_to.h"

#include <algorithm>

#include "core/db/migration_runner.h"
#include "core/db/migration_step.h"

namespace vantri::test {

void migrate_up_to(Db& db, int version) {
    const auto steps = migration_list();
    // This relies on steps ascending by version; if none is newer, end is the list's end and all
    // are passed on.
    const auto end = std::find_if(steps.begin(), steps.end(),
                                  [&](const MigrationStep& s) { return s.version > version; });
    apply_missing_migrations(db, steps.subspan(0, static_cast<std::size_t>(end - steps.begin())));
}

}  // namespace vantri::test
