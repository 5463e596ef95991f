// The update manifest: one signed JSON document describing one release for one platform
// and one channel, and its validation. parse_manifest never throws for bad input; it
// returns false with a code and a Chinese message in ManifestError and leaves the output
// untouched. Pure: no files, no processes, no network.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

// An intermediate release to install first when the database is too old for this one.
struct UpgradeStep {
    std::int32_t schema = 0;
    std::string version;
    std::int64_t build = 0;
};

struct UpdateManifest {
    std::int32_t manifest_version = 1;
    std::string key_id;
    std::string platform;  // "macos", "windows" or "linux"
    std::string channel;   // "stable" or "beta"
    std::string version;
    std::int64_t build = 0;
    std::string min_os;
    std::string url;     // the package, https only
    std::string sha256;  // of the package, 64 hexadecimal digits of either case
    std::int64_t size = 0;
    std::string published_at;
    std::string release_notes_url;
    bool mandatory = false;
    std::string mandatory_reason;    // empty unless mandatory
    std::string mandatory_deadline;  // empty unless mandatory
    std::int32_t schema_min = 0;
    std::int32_t schema_max = 0;
    std::int32_t api_min = 0;
    std::int32_t api_max = 0;
    std::int32_t rollout_percent = 100;
    std::string signature;
    std::vector<UpgradeStep> upgrade_path;  // by schema, ascending
};

struct ManifestError {
    std::string code;
    std::string message;
    void set(std::string c, std::string m) {
        code = std::move(c);
        message = std::move(m);
    }
};

bool parse_manifest(const nlohmann::json& value, UpdateManifest& out, ManifestError& error);
bool parse_upgrade_path(const nlohmann::json& value, std::vector<UpgradeStep>& out, ManifestError& error);

// Typed readers of one key: absent or null is MANIFEST_FIELD_MISSING when required and
// leaves `out` as it was otherwise; another JSON type is MANIFEST_FIELD_TYPE. Integers
// must be JSON integers (1.0 is not). read_bool_field treats its key as optional.
bool read_string_field(const nlohmann::json& object, const char* key, std::string& out, bool required,
                       ManifestError& error);
bool read_int_field(const nlohmann::json& object, const char* key, std::int64_t& out, bool required,
                    ManifestError& error);
bool read_bool_field(const nlohmann::json& object, const char* key, bool& out, ManifestError& error);

// Exactly "YYYY-MM-DDTHH:MM:SSZ" (day 1–31 whatever the month, second up to 60) as
// seconds since the epoch; a day past the month's end rolls over.
std::optional<std::int64_t> parse_utc_timestamp(std::string_view text);

}  // namespace vantri
