/*
 * Loads and checks manifest files in stages, each run only if the one before succeeded: read, JSON
 * parse, field validation and, in validate_manifest_file alone, the signature.
 */
#include "maintenance/update/manifest_file.h"
#include "core/text/path_text.h"
#include "core/state_file.h"

namespace vantri {

namespace {

bool parse_manifest_text(const std::string& text, UpdateManifest& manifest, UpdateFailure& failure) {
    // With exceptions turned off, a syntax error comes back as a discarded value instead of being
    // thrown.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        failure = {"UPDATE_MANIFEST_INVALID_JSON", "更新清单不是合法 JSON"};
        return false;
    }
    ManifestError error;
    if (!parse_manifest(value, manifest, error)) {
        failure = {error.code, error.message};
        return false;
    }
    return true;
}

}  // namespace

bool load_manifest_file(const std::string& path, UpdateManifest& manifest, UpdateFailure& failure) {
    const SmallFileRead read = read_small_file(path_from_utf8(path));
    if (!read.read) {
        failure = {"UPDATE_MANIFEST_UNREADABLE", "更新清单不可读：" + path};
        return false;
    }
    return parse_manifest_text(read.bytes, manifest, failure);
}

// A missing file is not damage and returns false. After true, fetch_from_url treats the cache as
// absent.
bool set_aside_damaged_manifest(const std::string& path) {
    const SmallFileRead read = read_small_file(path_from_utf8(path));
    if (!read.found) return false;
    UpdateManifest scratch;
    UpdateFailure failure;
    if (read.read && parse_manifest_text(read.bytes, scratch, failure)) return false;
    // The recorded reason is the parse failure's code if the bytes were read, otherwise the
    // reader's own problem text.
    set_aside_damaged_file(path_from_utf8(path), read, read.read ? failure.code : read.problem);
    return true;
}

bool validate_manifest_file(const UpdateConfig& config, const std::string& path, UpdateFailure& failure) {
    UpdateManifest scratch;
    return load_manifest_file(path, scratch, failure) && verify_manifest_signature(config, path, "", failure);
}

}  // namespace vantri
