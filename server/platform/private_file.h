// Writing a small secret file that only its owner may read: created with owner-only
// permissions, or narrowed to them before the new content goes in when it already
// existed. A symbolic link in the file's place is refused.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantri {

struct PrivateFileWrite {
    bool written = false;           // the file holds exactly the given text
    std::error_code narrow_error;   // set when the permissions could not be narrowed
};

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text);

}  // namespace vantri
