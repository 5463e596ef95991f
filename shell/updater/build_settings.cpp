/*
 * Builds the manifest URL and the key from two settings, read from the environment or from macros
 * according to VANTRI_SHELL_SETTINGS_FROM_ENV.
 */
#include "shell/updater/build_settings.h"

#include <cstdlib>

namespace vantri::updater {

namespace {

#ifdef VANTRI_SHELL_SETTINGS_FROM_ENV
std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}
// The # operator takes the name unexpanded, so the variable of that name is looked up even if a
// macro shares it.
#define VANTRI_SHELL_SETTING(name) setting(#name)
#else
#define VANTRI_SHELL_SETTING(name) std::string(name)
#endif

}  // namespace

std::string configured_manifest_url() {
    const std::string host = VANTRI_SHELL_SETTING(VANTRI_SHELL_UPDATE_HOST);
    return host.empty() ? std::string() : "https://" + host + kManifestPath;
}

std::string configured_public_key() { return VANTRI_SHELL_SETTING(VANTRI_SHELL_UPDATE_PUBKEY); }

}  // namespace vantri::updater
