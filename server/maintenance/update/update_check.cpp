/*
 * Runs one update check as a row of gates that fill a single UpdateCheck: configuration, fetch,
 * parsing, signature, channel, then the decision. A gate that fails sets code and message and
 * returns, so later fields keep their defaults. A reached decision leaves code empty and speaks
 * through decision_code, even when it refuses. The minimum version comes last because it rewrites
 * that decision.
 */
#include "maintenance/update/update_check.h"

#include "core/version.h"
#include "maintenance/update/manifest_fetch.h"
#include "maintenance/update/manifest_file.h"

#include <algorithm>

namespace vantri {

namespace {

// The minimum supported version makes a real update mandatory; it never turns a
// manifest that offers nothing to this installation into an offer.
void apply_minimum_version(const UpdateConfig& config, const UpdateQuery& query, UpdateCheck& check) {
    if (check.intermediate || config.min_supported_version.empty()) return;
    // Both codes mean that platform, channel, schema and API fit and the manifest's build is
    // newer, so the rollout limit is the one refusal overruled here.
    if (check.decision_code != "UPDATE_AVAILABLE" && check.decision_code != "NOT_IN_ROLLOUT") return;
    const auto current = parse_version(query.current_version);
    const auto minimum = parse_version(config.min_supported_version);
    if (!current || !minimum || compare_versions(*current, *minimum) >= 0) return;
    check.update_available = true;
    check.mandatory = true;
    check.mandatory_reason = "MIN_SUPPORTED";
    check.decision_code = "UPDATE_REQUIRED";
}

}  // namespace

UpdateCheck check_for_update(const UpdateConfig& config, const UpdateQuery& query, std::int64_t now) {
    UpdateCheck check;
    if (!config.configured()) {
        check.code = "UPDATE_NOT_CONFIGURED";
        check.message = "未配置更新清单（[update] manifest_file / manifest_url）";
        return check;
    }
    check.configured = true;
    const ManifestFetch fetch = fetch_manifest(config, now);
    if (!fetch.ok) {
        check.code = fetch.code;
        check.message = fetch.message;
        return check;
    }
    check.manifest_source = fetch.from_network ? "network" : !config.manifest_url.empty() ? "cache" : "file";
    // A fetch can succeed and still carry a message; that marks the manifest as stale.
    check.manifest_stale = !fetch.message.empty();
    check.manifest_warning = fetch.message;
    check.manifest_path = fetch.path;
    UpdateFailure failure;
    if (!load_manifest_file(fetch.path, check.manifest, failure) ||
        !verify_manifest_signature(config, fetch.path, "", failure)) {
        // The file may have parsed before its signature failed, so the fields already read are
        // dropped from the result.
        check.manifest = UpdateManifest{};
        check.code = failure.code;
        check.message = failure.message;
        return check;
    }
    if (!config.channel.empty() && config.channel != check.manifest.channel) {
        check.code = "UPDATE_CHANNEL_UNAVAILABLE";
        check.message = "当前通道没有可用清单";
        return check;
    }
    // Must precede evaluate_update, which reads the manifest's percentage. The configuration can
    // only narrow it: manifest 50 and configured 20 give 20, manifest 10 stays 10.
    check.manifest.rollout_percent =
        std::min(check.manifest.rollout_percent, std::clamp(config.rollout_percent, 1, 100));
    check.manifest_valid = true;
    const UpdateDecision decision = evaluate_update(check.manifest, query);
    check.update_available = decision.update_available;
    check.mandatory = decision.mandatory;
    check.decision_code = decision.code;
    check.mandatory_reason = decision.mandatory_reason;
    check.intermediate = decision.intermediate;
    apply_minimum_version(config, query, check);
    return check;
}

}  // namespace vantri
