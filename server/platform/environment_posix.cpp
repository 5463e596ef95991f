/*
 * Copies values out of getenv's storage, so a result outlives later changes to the environment;
 * unset and empty stay distinct until env_nonempty merges them.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace vantri::platform {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> env_nonempty(const char* name) {
    auto value = env_value(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace vantri::platform
