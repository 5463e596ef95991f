/*
 * Parses three-part versions in one pass and orders them numerically, so 1.10.0 ranks above 1.9.0.
 */
#include "core/version.h"

namespace vantri {

namespace {

constexpr std::int32_t kMaxPart = 100000;

}  // namespace

int Version::compare(const Version& other) const {
    if (major != other.major) return major < other.major ? -1 : 1;
    if (minor != other.minor) return minor < other.minor ? -1 : 1;
    if (patch != other.patch) return patch < other.patch ? -1 : 1;
    return 0;
}

std::optional<Version> parse_version(std::string_view text) {
    std::int32_t parts[3] = {0, 0, 0};
    int index = 0;
    bool digit_seen = false;
    for (char c : text) {
        if (c == '.') {
            // Rejects an empty part, as in 1..2, and a third dot.
            if (!digit_seen || index == 2) return std::nullopt;
            ++index;
            digit_seen = false;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        parts[index] = parts[index] * 10 + (c - '0');
        // Checked after each digit, so a part reaches at most 1000009 before it is rejected and
        // cannot overflow.
        if (parts[index] > kMaxPart) return std::nullopt;
        digit_seen = true;
    }
    // Catches missing parts: 1.2 stops at index 1, and a final dot leaves digit_seen false.
    if (index != 2 || !digit_seen) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

int compare_versions(const Version& a, const Version& b) { return a.compare(b); }

}  // namespace vantri
