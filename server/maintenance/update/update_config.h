// The update settings as the update code consumes them, built from the [update] keys that
// ServerInfo carries, and the query that describes this server to the update decision.
// Built afresh for every check; ServerInfo never changes while the server runs.
#pragma once

#include "core/server_info.h"
#include "maintenance/update/update_decision.h"
#include "platform/platform_name.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

// The platform word of this build, in the server's own query and its status answer.
inline constexpr const char* kUpdatePlatform = platform::kReleasePlatform;

struct UpdateConfig {
    std::string manifest_file;
    std::string manifest_url;  // wins over manifest_file
    // Only with a manifest_url: <data>/updates/manifest/<channel or stable>/manifest.json.
    std::string manifest_cache_path;
    std::int32_t manifest_cache_max_age = 600;  // seconds
    std::string channel;
    std::string min_supported_version;
    std::int32_t rollout_percent = 100;
    std::string public_key_file;
    std::string verifier_python = "python3";
    std::string verifier_script;

    bool configured() const { return !manifest_file.empty() || !manifest_url.empty(); }
};

UpdateConfig make_update_config(const ServerInfo& info);

// <data>/updates: the manifest cache, the package files and the staging folders.
std::filesystem::path updates_dir(const ServerInfo& info);

// This server as the decision sees it: its version and build, the configured channel (or
// "stable"), platform kUpdatePlatform, the given schema version, API version 1, no OS
// check, install id "server:" + the data directory.
UpdateQuery self_update_query(const ServerInfo& info, std::int32_t schema_version);

}  // namespace vantri
