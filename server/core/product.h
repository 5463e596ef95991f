// The product's name and version as every part of the server shows them.
#pragma once

#include "core/release_build.h"

#include <string_view>

namespace vantri {

inline constexpr std::string_view kProductName = "岚跃进销存";
inline constexpr std::string_view kProductVersion = kCurrentVersion;

}  // namespace vantri
