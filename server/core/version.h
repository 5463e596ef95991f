// Release versions "major.minor.patch": parsing and ordering. Used by the update
// manifest, by the configuration check of update.min_supported_version and by the
// desktop shell's updater, so it depends on nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantri {

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;

    // -1, 0 or 1, comparing major, then minor, then patch.
    int compare(const Version& other) const;
};

// Exactly three non-empty runs of decimal digits separated by ".", each not above
// 100000 (leading zeros allowed). Anything else (a sign, a blank, a letter, two or four
// parts) gives nothing.
std::optional<Version> parse_version(std::string_view text);

// -1 when a is lower, 0 when equal, 1 when a is higher.
int compare_versions(const Version& a, const Version& b);

}  // namespace vantri
