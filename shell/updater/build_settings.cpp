#include "shell/updater/build_settings.h"

namespace vantri::updater {

std::string configured_manifest_url() { return VANTRI_SHELL_MANIFEST_URL; }

std::string configured_public_key() { return VANTRI_SHELL_UPDATE_PUBKEY; }

}  // namespace vantri::updater
