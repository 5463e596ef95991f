// The update check: get the manifest (manifest_fetch.h), read and validate it, have it
// verified, apply the configured channel, rollout limit and minimum version, and decide
// for one query. The one entry point of the background check and the update routes.
// Never throws for a bad manifest or an unreachable source; each such failure is a code
// in the result. Thread-safe.
#pragma once

#include "maintenance/update/update_config.h"
#include "maintenance/update/update_decision.h"
#include "maintenance/update/update_manifest.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantri {

struct UpdateCheck {
    bool configured = false;
    bool manifest_valid = false;
    std::string code;  // the failure that stopped the check
    std::string message;
    UpdateManifest manifest;
    bool update_available = false;
    bool mandatory = false;
    std::string decision_code;
    std::string mandatory_reason;
    std::optional<UpgradeStep> intermediate;
    std::string manifest_source;  // "file", "network" or "cache"
    std::string manifest_path;
    bool manifest_stale = false;
    std::string manifest_warning;
};

UpdateCheck check_for_update(const UpdateConfig& config, const UpdateQuery& query, std::int64_t now);

}  // namespace vantri
