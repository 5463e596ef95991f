// Reading the process environment. A variable "counts" in this program only when it is
// set and non-empty; env_nonempty gives exactly that view.
#pragma once

#include <optional>
#include <string>

namespace vantri::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> env_value(const char* name);

// The value when the variable is set and non-empty, otherwise nothing.
std::optional<std::string> env_nonempty(const char* name);

}  // namespace vantri::platform
