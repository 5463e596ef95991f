// The numbered schema migrations: each step is a fixed SQL text compiled into the
// program, applied once per database in version order and recorded in schema_migration
// with the checksum of its text. A released text is never edited (databases that applied
// it store its checksum); a schema change is always a new step with the next number. Only
// a released step that was too slow, or did harm a later step could not tell apart to
// undo, is rewritten in place: it names the checksum of its released text and records
// that one, so that every release reads the record as its own, and a database that
// recorded either text's checksum is taken as having applied it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantri {

struct MigrationStep {
    int version;
    std::string_view name;
    std::string_view sql;  // one or more statements; begins with a line break
    std::string_view released_checksum = {};  // of the text first released, when rewritten
};

// The checksum `step` records in schema_migration: that of its released text.
std::string recorded_checksum(const MigrationStep& step);

// Whether `recorded`, the checksum a database keeps for `step`, is that of its text or of
// its released text.
bool migration_checksum_matches(const MigrationStep& step, std::string_view recorded);

// All steps, versions 1..N without gaps, in ascending order.
std::span<const MigrationStep> migration_list();

// 64-bit FNV-1a of the text's bytes (offset basis 0x14650fb0739d0383), as 16 lowercase
// hex digits.
std::string migration_checksum(std::string_view sql);

}  // namespace vantri
