// Test helper: brings a database to an older schema version by applying the migration
// steps up to and including `version`, exactly as migrate would have at that release.
// Rows planted afterwards look like rows written by that version; a later migrate(db)
// applies the rest (and, as the history is no longer empty, adds no cash account).
#pragma once

namespace vantri {
class Db;
}

namespace vantri::test {

void migrate_up_to(Db& db, int version);

}  // namespace vantri::test
