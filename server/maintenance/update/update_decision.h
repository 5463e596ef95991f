// The update decision: whether a validated manifest offers an update to one installation
// (UpdateQuery), and why not. evaluate_update is pure and total: every input yields one
// of the ten codes below.
#pragma once

#include "maintenance/update/update_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

struct UpdateQuery {
    std::string current_version;
    std::int64_t build = 0;
    std::string channel = "stable";
    std::string platform = "macos";
    std::int32_t schema_version = 0;
    std::int32_t api_version = 0;  // 0 or less: the manifest's API range is not applied
    std::string os_version;
    bool skip_os_check = false;
    std::string install_id;  // the rollout bucket's key
};

// Codes: PLATFORM_MISMATCH, CHANNEL_MISMATCH, OS_UNSUPPORTED, INTERMEDIATE_REQUIRED,
// INCOMPATIBLE_SCHEMA, INCOMPATIBLE_API, NO_UPDATE, NOT_IN_ROLLOUT, UPDATE_REQUIRED,
// UPDATE_AVAILABLE. Only the last two set update_available.
struct UpdateDecision {
    bool update_available = false;
    bool mandatory = false;
    std::string code;
    std::string mandatory_reason;
    std::optional<UpgradeStep> intermediate;
};

UpdateDecision evaluate_update(const UpdateManifest& manifest, const UpdateQuery& query);

// Up to four "."-separated components, each its leading digits (0 when none); missing
// ones count as 0. -1, 0 or 1.
int compare_os_versions(std::string_view a, std::string_view b);

}  // namespace vantri
