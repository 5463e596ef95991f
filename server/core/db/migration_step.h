// The numbered schema migrations: each step is a fixed SQL text compiled into the
// program, applied once per database in version order and recorded in schema_migration
// with the checksum of its text. A released text is never edited (databases that applied
// it store its checksum); a schema change is always a new step with the next number. Only
// a step whose released text was too slow is rewritten, to the same result: it keeps the
// released text's checksum and records that one, so that every release reads the record as
// its own.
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

// The checksum `step` records in schema_migration and expects there: that of its released
// text.
std::string recorded_checksum(const MigrationStep& step);

// All steps, versions 1..N without gaps, in ascending order.
std::span<const MigrationStep> migration_list();

// 64-bit FNV-1a of the text's bytes (offset basis 0x14650fb0739d0383), as 16 lowercase
// hex digits.
std::string migration_checksum(std::string_view sql);

}  // namespace vantri
