// File permissions the updater sets on what it downloads.
#pragma once

#include <filesystem>

namespace vantri::shell {

// Owner may read, write and execute; nobody else may do anything (0700). False when the
// mode cannot be set.
bool make_owner_executable(const std::filesystem::path& file);

}  // namespace vantri::shell
