// The shell's reading of an update manifest: the release under "platforms" → "windows"
// (on this build it describes the Linux shell; the member keeps its name so that one
// manifest format serves every shell) and its installer under "artifacts" → "setup".
// "Integer" means a JSON number written without fraction or exponent.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vantri::updater {

struct ManifestInfo {
    std::string version;
    std::int64_t build = 0;
    std::string url;
    std::string sha256;
    std::int64_t size = 0;
    std::int32_t rollout_percent = 100;  // 1 to 100 when the manifest gives an integer in range
    bool mandatory = false;
    std::string mandatory_reason;
    std::string mandatory_deadline;
};

// False with "PLATFORMS_MISSING", "PLATFORM_WINDOWS_MISSING", "ARTIFACT_SETUP_MISSING" or
// "FIELD_MISSING_OR_INVALID" in `error`; `info` is then to be discarded.
bool parse_manifest(const nlohmann::json& manifest, ManifestInfo& info, std::string& error);

// True with `out` set only when `value` is an object whose member `name` has the type.
bool json_get_bool(const nlohmann::json& value, const char* name, bool& out);
bool json_get_int(const nlohmann::json& value, const char* name, std::int64_t& out);
bool json_get_string(const nlohmann::json& value, const char* name, std::string& out);

}  // namespace vantri::updater
