// Where this build's shell looks for updates and the key its manifests must be signed
// with. The release settings are the update server's host (a name or address, with
// ":port" when not 443; VANTRI_SHELL_UPDATE_HOST) and the Ed25519 public key
// (VANTRI_SHELL_UPDATE_PUBKEY), both fixed when the shell is built and empty unless the
// build sets them. The manifest's path on that host is the program's own. Without a host
// the manifest URL is empty, which leaves the updater unconfigured.
#pragma once

#include <string>

namespace vantri::updater {

inline constexpr const char* kManifestPath = "/vantri/updates/stable/manifest.json";

std::string configured_manifest_url();
std::string configured_public_key();

}  // namespace vantri::updater
