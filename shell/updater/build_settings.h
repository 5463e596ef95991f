// Where this build's shell looks for updates and the key its manifests must be signed
// with, both fixed when the shell is built (VANTRI_SHELL_MANIFEST_URL and
// VANTRI_SHELL_UPDATE_PUBKEY). Both are empty unless the build sets them; an empty URL
// leaves the updater unconfigured.
#pragma once

#include <string>

namespace vantri::updater {

std::string configured_manifest_url();
std::string configured_public_key();

}  // namespace vantri::updater
