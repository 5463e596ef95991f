#include "shell/updater/build_settings.h"

#include <cstdlib>

namespace vantri::updater {

#ifdef VANTRI_SHELL_SETTINGS_FROM_ENV
namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}
}  // namespace

std::string configured_manifest_url() { return environment("VANTRI_SHELL_MANIFEST_URL"); }

std::string configured_public_key() { return environment("VANTRI_SHELL_UPDATE_PUBKEY"); }
#else
std::string configured_manifest_url() { return VANTRI_SHELL_MANIFEST_URL; }

std::string configured_public_key() { return VANTRI_SHELL_UPDATE_PUBKEY; }
#endif

}  // namespace vantri::updater
