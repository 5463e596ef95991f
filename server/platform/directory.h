// Creating a directory that only the current user may enter, read or write.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri::platform {

// Creates the single directory dir (its parent must exist) readable, writable and
// searchable by its owner only. An existing directory is left as it is and is no error.
void create_private_directory(const std::filesystem::path& dir, std::error_code& ec);

}  // namespace vantri::platform
