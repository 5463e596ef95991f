/*
 * Decides from a manifest and a query alone whether an installation gets an update, as one chain
 * of tests in which the first that applies names the code. Fit comes first, then the build number,
 * then the rollout. OS versions are compared as four numbers, so that 10 sorts above 9.
 */
#include "maintenance/update/update_decision.h"

#include "core/release_build.h"

#include <algorithm>
#include <array>

namespace vantri {

namespace {

// Reads "14.2b.7" as 14, 2, 7, 0: letters end a component, not the whole parse.
std::array<std::int64_t, 4> os_components(std::string_view text) {
    std::array<std::int64_t, 4> parts{0, 0, 0, 0};
    std::size_t index = 0;
    std::size_t at = 0;
    while (index < parts.size() && at <= text.size()) {
        const std::size_t dot = text.find('.', at);
        const std::string_view part = text.substr(at, dot == std::string_view::npos ? text.npos : dot - at);
        std::int64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            // Further digits are dropped once the value reaches 100000000000, which keeps it below
            // 10^12 and clear of overflow.
            if (value < 100000000000LL) value = value * 10 + (c - '0');
        }
        parts[index++] = value;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return parts;
}

}  // namespace

int compare_os_versions(std::string_view a, std::string_view b) {
    const auto left = os_components(a);
    const auto right = os_components(b);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

UpdateDecision evaluate_update(const UpdateManifest& m, const UpdateQuery& q) {
    UpdateDecision d;
    if (m.platform != q.platform) {
        d.code = "PLATFORM_MISMATCH";
    } else if (m.channel != q.channel) {
        d.code = "CHANNEL_MISMATCH";
    } else if (!m.min_os.empty() && !q.skip_os_check && compare_os_versions(q.os_version, m.min_os) < 0) {
        d.code = "OS_UNSUPPORTED";
    } else if (q.schema_version < m.schema_min) {
        // Takes the first step in the manifest's own order that lies above the current schema: at
        // schema 5, steps for 5 and 8 give the one for 8.
        const auto step = std::find_if(m.upgrade_path.begin(), m.upgrade_path.end(),
                                       [&](const UpgradeStep& s) { return s.schema > q.schema_version; });
        if (step != m.upgrade_path.end()) {
            d.code = "INTERMEDIATE_REQUIRED";
            d.intermediate = *step;
        } else {
            d.code = "INCOMPATIBLE_SCHEMA";
        }
    } else if (q.schema_version > m.schema_max) {
        d.code = "INCOMPATIBLE_SCHEMA";
    } else if (q.api_version > 0 && (q.api_version < m.api_min || q.api_version > m.api_max)) {
        d.code = "INCOMPATIBLE_API";
    } else if (q.build >= m.build) {
        // An equal build is no update either, so the server is not offered what it already runs.
        d.code = "NO_UPDATE";
    } else if (!m.mandatory &&
               rollout_bucket(q.install_id, m.build) >= std::clamp(m.rollout_percent, 0, 100)) {
        d.code = "NOT_IN_ROLLOUT";
    } else {
        d.update_available = true;
        d.mandatory = m.mandatory;
        d.mandatory_reason = m.mandatory_reason;
        d.code = m.mandatory ? "UPDATE_REQUIRED" : "UPDATE_AVAILABLE";
    }
    return d;
}

}  // namespace vantri
