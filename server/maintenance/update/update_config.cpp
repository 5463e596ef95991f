/*
 * Turns the settings in ServerInfo into the two inputs of an update check, the configuration and
 * the query about this server. The cached manifest's place is built on updates_dir.
 */
#include "maintenance/update/update_config.h"

#include "core/release_build.h"
#include "core/text/path_text.h"

namespace vantri {

UpdateConfig make_update_config(const ServerInfo& info) {
    UpdateConfig c;
    c.manifest_file = info.update_manifest_file;
    c.manifest_url = info.update_manifest_url;
    if (!c.manifest_url.empty()) {
        // A folder for each channel keeps a manifest cached for one from being read for another.
        const std::string channel = info.update_channel.empty() ? "stable" : info.update_channel;
        c.manifest_cache_path =
            path_to_utf8(updates_dir(info) / "manifest" / path_from_utf8(channel) / "manifest.json");
    }
    // Stays empty when unset, unlike the query's channel: the check then skips its own channel
    // test, while evaluate_update still compares with "stable".
    c.channel = info.update_channel;
    c.min_supported_version = info.min_supported_version;
    c.rollout_percent = info.rollout_percent;
    c.public_key_file = info.update_public_key_file;
    c.verifier_python = info.update_verifier_python;
    c.verifier_script = info.update_verifier_script;
    return c;
}

std::filesystem::path updates_dir(const ServerInfo& info) { return path_from_utf8(info.data_dir) / "updates"; }

UpdateQuery self_update_query(const ServerInfo& info, std::int32_t schema_version) {
    UpdateQuery q;
    q.current_version = info.version;
    q.build = current_build();
    q.channel = info.update_channel.empty() ? "stable" : info.update_channel;
    q.platform = kUpdatePlatform;
    q.schema_version = schema_version;
    q.api_version = 1;
    q.skip_os_check = true;
    q.install_id = "server:" + info.data_dir;
    return q;
}

}  // namespace vantri
