/*
 * Turns parsed manifest JSON into a ManifestInfo without letting a wrong type throw.
 * parse_manifest walks down through object_member, then reads the leaves with the json_get_
 * functions, which check presence and type before converting. Required members stop the parse with
 * an error code, while optional ones fall back to the struct's defaults.
 */
#include "shell/updater/manifest.h"

#include <limits>

namespace vantri::updater {

namespace {

// The pointer refers into `value`, so it is good only while that JSON lives unchanged. Null covers
// a non-object parent, a missing member and a member of another type.
const nlohmann::json* object_member(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_object()) return nullptr;
    return &*it;
}

}  // namespace

bool json_get_bool(const nlohmann::json& value, const char* name, bool& out) {
    if (!value.is_object()) return false;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool json_get_int(const nlohmann::json& value, const char* name, std::int64_t& out) {
    if (!value.is_object()) return false;
    const auto it = value.find(name);
    if (it == value.end()) return false;
    // is_number_integer is also true for unsigned values, the type nlohmann gives to integers
    // parsed without a minus sign, so -5 is handled here and 5 below.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        out = it->get<std::int64_t>();
        return true;
    }
    if (it->is_number_unsigned()) {
        const auto unsigned_value = it->get<std::uint64_t>();
        // 9223372036854775808 is one past the largest int64 and is refused here instead of
        // wrapping to a negative number.
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(unsigned_value);
        return true;
    }
    return false;
}

bool json_get_string(const nlohmann::json& value, const char* name, std::string& out) {
    if (!value.is_object()) return false;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool parse_manifest(const nlohmann::json& manifest, ManifestInfo& info, std::string& error) {
    const nlohmann::json* platforms = object_member(manifest, "platforms");
    if (platforms == nullptr) {
        error = "PLATFORMS_MISSING";
        return false;
    }
    const nlohmann::json* windows = object_member(*platforms, "windows");
    if (windows == nullptr) {
        error = "PLATFORM_WINDOWS_MISSING";
        return false;
    }
    const nlohmann::json* artifacts = object_member(*windows, "artifacts");
    const nlohmann::json* setup = artifacts == nullptr ? nullptr : object_member(*artifacts, "setup");
    if (setup == nullptr) {
        error = "ARTIFACT_SETUP_MISSING";
        return false;
    }
    // The reads stop at the first failure, so `info` may already hold some members when this
    // returns false.
    if (!json_get_string(*windows, "version", info.version) || !json_get_int(*windows, "build", info.build) ||
        !json_get_string(*setup, "url", info.url) || !json_get_string(*setup, "sha256", info.sha256) ||
        !json_get_int(*setup, "size", info.size)) {
        error = "FIELD_MISSING_OR_INVALID";
        return false;
    }
    std::int64_t percent = 0;
    // The range is tested on 64 bits before narrowing. 25 is taken; 0, 101 or a string leaves the
    // default 100 and is no error.
    if (json_get_int(*windows, "rollout_percent", percent) && percent >= 1 && percent <= 100) {
        info.rollout_percent = static_cast<std::int32_t>(percent);
    }
    json_get_bool(*windows, "mandatory", info.mandatory);
    json_get_string(*windows, "mandatory_reason", info.mandatory_reason);
    json_get_string(*windows, "mandatory_deadline", info.mandatory_deadline);
    return true;
}

}  // namespace vantri::updater
