/*
 * Turns a JSON document into an UpdateManifest in three stages: the version gate, the typed
 * reading of the fields, then check_values over the whole. Reading fills a local manifest that is
 * moved to the caller once the last check has passed. The field readers share find_value for
 * lookup and missing or wrong_type for failures, and the upgrade steps go through the same
 * readers. parse_utc_timestamp serves as a format check here, its number unused. The signature is
 * tested for presence, not for correctness.
 */
#include "maintenance/update/update_manifest.h"

#include "core/text/calendar.h"
#include "core/version.h"
#include "platform/platform_name.h"

#include <algorithm>

namespace vantri {

namespace {

using json = nlohmann::json;

// An explicit null counts as absent, so {"min_os": null} keeps the default just as a document
// without the key does. The pointer aims into the document and holds while that document lives
// unchanged.
const json* find_value(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The result is what the calling reader returns: an absent optional key is a success that leaves
// the error alone.
bool missing(const char* key, bool required, ManifestError& error) {
    if (!required) return true;
    error.set("MANIFEST_FIELD_MISSING", std::string("缺少字段：") + key);
    return false;
}

bool wrong_type(const char* key, ManifestError& error) {
    error.set("MANIFEST_FIELD_TYPE", std::string("字段类型错误：") + key);
    return false;
}

// The 64-bit value starts from the current out, so an absent optional key writes the default back:
// without rollout_percent, 100 goes in and 100 comes out.
bool read_int32(const json& object, const char* key, std::int32_t& out, bool required, ManifestError& error) {
    std::int64_t value = out;
    if (!read_int_field(object, key, value, required, error)) return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
    return true;
}

// A SHA-256 digest has 32 bytes of two digits each, hence 64. Since both cases pass, a comparison
// has to level the case first, as package_sha256_mismatch does.
bool is_hex_digest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool is_manifest_platform(std::string_view platform) {
    return std::find(platform::kManifestPlatforms.begin(), platform::kManifestPlatforms.end(), platform) !=
           platform::kManifestPlatforms.end();
}

// "platform 只能是 macos 或 windows": the words of this build, the last joined by "或".
std::string platform_rule() {
    // With three words the loop gives "macos、windows 或 linux": index 1 is not the last and takes
    // the comma, index 2 is and takes "或". is_manifest_platform searches the same list, so message
    // and check agree.
    std::string text = "platform 只能是 ";
    const auto& words = platform::kManifestPlatforms;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " 或 " : "、";
        text += words[i];
    }
    return text;
}

bool is_mandatory_reason(std::string_view reason) {
    return reason == "SECURITY" || reason == "PROTOCOL" || reason == "REGULATORY" || reason == "MIN_SUPPORTED";
}

// The value checks, in their fixed order; the first failing one is reported.
bool check_values(UpdateManifest& m, ManifestError& error) {
    if (m.key_id.empty()) {
        error.set("MANIFEST_KEY_ID_EMPTY", "key_id 不能为空");
    } else if (!is_manifest_platform(m.platform)) {
        error.set("MANIFEST_PLATFORM_INVALID", platform_rule());
    } else if (m.channel != "stable" && m.channel != "beta") {
        error.set("MANIFEST_CHANNEL_INVALID", "channel 只能是 stable 或 beta");
    } else if (!parse_version(m.version)) {
        error.set("MANIFEST_VERSION_INVALID", "version 不符合 MAJOR.MINOR.PATCH");
    } else if (m.build <= 0) {
        error.set("MANIFEST_BUILD_INVALID", "build 必须为正整数");
    } else if (!m.url.starts_with("https://")) {
        error.set("MANIFEST_URL_INSECURE", "url 必须是 https");
    } else if (!is_hex_digest(m.sha256)) {
        error.set("MANIFEST_SHA256_INVALID", "sha256 必须是 64 位十六进制");
    } else if (m.size <= 0) {
        error.set("MANIFEST_SIZE_INVALID", "size 必须为正数");
    } else if (!parse_utc_timestamp(m.published_at)) {
        error.set("MANIFEST_TIME_INVALID", "published_at 必须是 UTC ISO 8601");
    } else if (!m.mandatory_deadline.empty() && !parse_utc_timestamp(m.mandatory_deadline)) {
        // A non-empty deadline is tested even when mandatory is false, because the clearing in the
        // last branch comes after this test.
        error.set("MANIFEST_TIME_INVALID", "mandatory_deadline 格式错误");
    } else if (m.schema_min < 1 || m.schema_max < m.schema_min) {
        // Equal ends are a valid range of one schema: 3 to 3 passes, while 3 to 2 ends here, as
        // does a minimum of 0.
        error.set("MANIFEST_SCHEMA_RANGE_INVALID", "schema 范围非法");
    } else if (m.api_min < 1 || m.api_max < m.api_min) {
        error.set("MANIFEST_API_RANGE_INVALID", "API 范围非法");
    } else if (m.rollout_percent < 1 || m.rollout_percent > 100) {
        error.set("MANIFEST_ROLLOUT_INVALID", "rollout_percent 必须在 1–100");
    } else if (m.mandatory && !is_mandatory_reason(m.mandatory_reason)) {
        // An empty reason lands here too: a mandatory release has to name one of the four words
        // exactly, in capitals.
        error.set("MANIFEST_MANDATORY_REASON_INVALID", "mandatory_reason 必须是四类之一");
    } else {
        if (!m.mandatory) {
            // A reason or deadline sent with mandatory false is dropped rather than refused, which
            // keeps the struct's rule for both fields. This is why the function takes the manifest
            // by mutable reference.
            m.mandatory_reason.clear();
            m.mandatory_deadline.clear();
        }
        // An absent signature was refused during reading, so this catches the empty string. Being
        // last, it is reported when nothing else is wrong.
        if (!m.signature.empty()) return true;
        error.set("MANIFEST_SIGNATURE_MISSING", "signature 不能为空");
    }
    return false;
}

}  // namespace

bool read_string_field(const json& object, const char* key, std::string& out, bool required, ManifestError& error) {
    const json* value = find_value(object, key);
    if (value == nullptr) return missing(key, required, error);
    if (!value->is_string()) return wrong_type(key, error);
    out = value->get<std::string>();
    return true;
}

bool read_int_field(const json& object, const char* key, std::int64_t& out, bool required, ManifestError& error) {
    const json* value = find_value(object, key);
    if (value == nullptr) return missing(key, required, error);
    // The library's is_number_integer is true for unsigned numbers as well, so the unsigned test
    // comes first. A value above the signed 64-bit maximum turns negative in the cast:
    // 18446744073709551615 becomes -1, which the build and size checks refuse.
    if (value->is_number_unsigned()) {
        out = static_cast<std::int64_t>(value->get<std::uint64_t>());
    } else if (value->is_number_integer()) {
        out = value->get<std::int64_t>();
    } else {
        return wrong_type(key, error);
    }
    return true;
}

bool read_bool_field(const json& object, const char* key, bool& out, ManifestError& error) {
    const json* value = find_value(object, key);
    if (value == nullptr) return true;
    if (!value->is_boolean()) return wrong_type(key, error);
    out = value->get<bool>();
    return true;
}

bool parse_upgrade_path(const json& value, std::vector<UpgradeStep>& out, ManifestError& error) {
    if (!value.is_array()) {
        error.set("MANIFEST_UPGRADE_PATH_INVALID", "upgrade_path 必须是数组");
        return false;
    }
    // Steps gather in a local list, so a bad third element does not leave the first two in out. An
    // empty array is accepted and gives an empty path.
    std::vector<UpgradeStep> steps;
    for (const json& element : value) {
        if (!element.is_object()) {
            error.set("MANIFEST_UPGRADE_PATH_INVALID", "upgrade_path 元素必须是对象");
            return false;
        }
        UpgradeStep step;
        std::int64_t schema = 0;
        // The chain stops at the first failure and keeps the reader's own code, so a step without
        // a build reports MANIFEST_FIELD_MISSING, not MANIFEST_UPGRADE_PATH_INVALID.
        if (!read_int_field(element, "schema", schema, true, error) ||
            !read_string_field(element, "version", step.version, true, error) ||
            !read_int_field(element, "build", step.build, true, error)) {
            return false;
        }
        step.schema = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(schema)));
        if (step.schema < 1 || step.build < 1 || !parse_version(step.version)) {
            error.set("MANIFEST_UPGRADE_PATH_INVALID", "upgrade_path 字段值非法");
            return false;
        }
        steps.push_back(std::move(step));
    }
    // Equal schemas keep their order, which is one deterministic choice.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const UpgradeStep& a, const UpgradeStep& b) { return a.schema < b.schema; });
    out = std::move(steps);
    return true;
}

bool parse_manifest(const json& value, UpdateManifest& out, ManifestError& error) {
    if (!value.is_object()) {
        error.set("MANIFEST_NOT_OBJECT", "清单必须是 JSON 对象");
        return false;
    }
    UpdateManifest m;
    // The version is read and judged first, so a document in another format is reported as
    // unsupported and not for whichever field it happens to lack.
    if (!read_int32(value, "manifest_version", m.manifest_version, true, error)) return false;
    if (m.manifest_version != 1) {
        error.set("MANIFEST_VERSION_UNSUPPORTED", "不支持的清单版本");
        return false;
    }
    if (!read_string_field(value, "key_id", m.key_id, true, error) ||
        !read_string_field(value, "platform", m.platform, true, error) ||
        !read_string_field(value, "channel", m.channel, true, error) ||
        !read_string_field(value, "version", m.version, true, error) ||
        !read_int_field(value, "build", m.build, true, error) ||
        !read_string_field(value, "url", m.url, true, error) ||
        !read_string_field(value, "sha256", m.sha256, true, error) ||
        !read_int_field(value, "size", m.size, true, error) ||
        !read_string_field(value, "published_at", m.published_at, true, error) ||
        !read_bool_field(value, "mandatory", m.mandatory, error)) {
        return false;
    }
    // These five are all read; the last failure is the one reported.
    bool texts_ok = true;
    // &= evaluates its right side whatever texts_ok holds, which && would not. With a number in
    // min_os and no signature, the error ends as MANIFEST_FIELD_MISSING for signature.
    texts_ok &= read_string_field(value, "min_os", m.min_os, false, error);
    texts_ok &= read_string_field(value, "release_notes_url", m.release_notes_url, false, error);
    texts_ok &= read_string_field(value, "mandatory_reason", m.mandatory_reason, false, error);
    texts_ok &= read_string_field(value, "mandatory_deadline", m.mandatory_deadline, false, error);
    texts_ok &= read_string_field(value, "signature", m.signature, true, error);
    if (!texts_ok) return false;
    if (!read_int32(value, "schema_min", m.schema_min, true, error) ||
        !read_int32(value, "schema_max", m.schema_max, true, error) ||
        !read_int32(value, "api_min", m.api_min, true, error) ||
        !read_int32(value, "api_max", m.api_max, true, error) ||
        !read_int32(value, "rollout_percent", m.rollout_percent, false, error)) {
        return false;
    }
    // An absent or null path leaves the vector empty. Its steps are judged before check_values
    // runs, so a bad step is reported ahead of an empty key_id.
    if (const json* path = find_value(value, "upgrade_path");
        path != nullptr && !parse_upgrade_path(*path, m.upgrade_path, error)) {
        return false;
    }
    if (!check_values(m, error)) return false;
    out = std::move(m);
    return true;
}

std::optional<std::int64_t> parse_utc_timestamp(std::string_view text) {
    if (text.size() != 20) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Gives the mark a position must hold, or '\0' where a digit belongs. The length test has
        // already turned away fractions of a second and offsets such as +08:00.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : i == 19 ? 'Z' : '\0';
        if (expected != '\0' ? c != expected : (c < '0' || c > '9')) return std::nullopt;
    }
    // Needs no digit check, since the loop above has passed each position it reads: number(5, 2)
    // on "2024-07-15T08:00:00Z" gives 7.
    const auto number = [&](std::size_t at, std::size_t length) {
        std::int64_t value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const std::int64_t year = number(0, 4);
    const std::int64_t month = number(5, 2);
    const std::int64_t day = number(8, 2);
    const std::int64_t hour = number(11, 2);
    const std::int64_t minute = number(14, 2);
    const std::int64_t second = number(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // A day past the month's end rolls into the next month.
    const std::int64_t days = day_number(year, static_cast<int>(month), static_cast<int>(day));
    // Day 1 at 00:00:01 gives ((1 * 24 + 0) * 60 + 0) * 60 + 1 = 86401. A time of 23:59:60 adds
    // 86400 to its day and so equals 00:00:00 of the next.
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

}  // namespace vantri
