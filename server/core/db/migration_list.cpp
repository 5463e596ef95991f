/*
 * Joins the groups of migration texts into the one list that the rest of the program walks, and
 * computes and compares the checksums that tie a step to its record in a database. The list is
 * built at the first call and shared from then on. The hash has to give the same digits in every
 * build, because its results are stored in databases and compared again at later starts.
 */
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/db/migration_groups.h"
#include "core/db/migration_step.h"

namespace vantri {

std::span<const MigrationStep> migration_list() {
    // A function-local static is initialised once even when threads race to the first call, and it
    // lives until the program ends, so the returned span does not dangle.
    static const std::vector<MigrationStep> steps = [] {
        std::vector<MigrationStep> all;
        // The groups are appended in the order written here and nothing sorts them afterwards. A
        // new group goes at the end, or latest_schema_version and the order of application would
        // be wrong.
        for (auto group : {migrations_v01_v10(), migrations_v11_v20(), migrations_v21_v30(),
                           migrations_v31_v39(), migrations_v40_v49(),
                           migrations_v50_v59()}) {
            all.insert(all.end(), group.begin(), group.end());
        }
        return all;
    }();
    return steps;
}

std::string migration_checksum(std::string_view sql) {
    // An empty text skips the loop and yields this starting value itself, 14650fb0739d0383.
    // Changing either constant would alter the computed checksums and make databases fail against
    // the ones they recorded.
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    for (const char c : sql) {
        // The cast keeps bytes above 0x7F, as in the Chinese names inside the SQL, from being
        // sign-extended where char is signed, which would flip the upper bits of the hash and make
        // it differ between platforms. The multiplication wraps modulo 2^64, which is well defined
        // for unsigned integers.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // Sixteen digits and the terminating zero. The format pads with leading zeros, so a small hash
    // has the same width and compares equal as text.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// For a rewritten step this differs from the hash of its present text. The record then matches
// through released_checksum, both here and in a program that still carries the first text.
std::string recorded_checksum(const MigrationStep& step) {
    return step.released_checksum.empty() ? migration_checksum(step.sql) : std::string(step.released_checksum);
}

// The emptiness test matters: without it, an empty recorded checksum would match each step that
// has no released_checksum.
bool migration_checksum_matches(const MigrationStep& step, std::string_view recorded) {
    return recorded == migration_checksum(step.sql) || (!step.released_checksum.empty() && recorded == step.released_checksum);
}

}  // namespace vantri
