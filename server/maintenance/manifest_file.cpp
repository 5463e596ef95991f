/*
 * Loads an update manifest in steps (open, JSON, parse_manifest) that stop at the first failure
 * and put its code and message in `failure`; validation adds the signature check after a good
 * load.
 */
#include "maintenance/manifest_file.h"
#include "core/text/path_text.h"

#include <fstream>
#include <iterator>

namespace vantri {

bool load_manifest_file(const std::string& path, UpdateManifest& manifest, UpdateFailure& failure) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) {
        failure = {"UPDATE_MANIFEST_UNREADABLE", "更新清单不可读：" + path};
        return false;
    }
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With `false` the parser does not throw; bad text, an empty file included, gives a discarded
    // value.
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

bool validate_manifest_file(const UpdateConfig& config, const std::string& path, UpdateFailure& failure) {
    UpdateManifest scratch;
    return load_manifest_file(path, scratch, failure) && verify_manifest_signature(config, path, "", failure);
}

}  // namespace vantri
