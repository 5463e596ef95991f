// The numbered schema migrations: each step is a fixed SQL text compiled into the
// program, applied once per database in version order and recorded in schema_migration
// with the checksum of its text. A released text is never edited (databases that applied
// it store its checksum); a schema change is always a new step with the next number. A
// step whose released text did harm that a later step could not tell apart to undo is
// mended in place instead: it names the checksum of the text it replaces, which a database
// that applied that text keeps and which is taken as its own.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantri {

struct MigrationStep {
    int version;
    std::string_view name;
    std::string_view sql;  // one or more statements; begins with a line break
    std::string_view replaced_checksum = {};  // of the released text it mends; empty if none
};

// Whether `recorded`, the checksum a database keeps for `step`, is that of its text or of
// the text it replaces.
bool migration_checksum_matches(const MigrationStep& step, std::string_view recorded);

// All steps, versions 1..N without gaps, in ascending order.
std::span<const MigrationStep> migration_list();

// 64-bit FNV-1a of the text's bytes (offset basis 0x14650fb0739d0383), as 16 lowercase
// hex digits.
std::string migration_checksum(std::string_view sql);

}  // namespace vantri
