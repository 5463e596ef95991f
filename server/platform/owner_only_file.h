// Files that only their owner may read or write: the database and its companions, and
// small secret files.
// - ensure_owner_only_file creates the file empty when it is missing and, whether new or
//   old, leaves its permissions at owner read/write only. restrict_to_owner does the
//   latter for a file that may not exist (a missing file is no error). Failures raise
//   std::system_error naming the operation.
// - write_private_file writes a secret file: created owner-only, or narrowed to owner-only
//   before the new content goes in when it already existed. A symbolic link in the file's
//   place is refused. Failures are reported in the result, never raised.
// On Windows nothing is narrowed: every file keeps the access list it inherits from its
// folder, which in the user's profile admits only the user, SYSTEM and the
// administrators; a data directory outside the profile gives its files what that
// folder grants.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantri::platform {

void ensure_owner_only_file(const std::filesystem::path& file);
void restrict_to_owner(const std::filesystem::path& file);

struct PrivateFileWrite {
    bool written = false;           // the file holds exactly the given text
    std::error_code narrow_error;   // set when the permissions could not be narrowed
    std::error_code error;          // why it was not written: the open, write or close that failed
};

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text);

}  // namespace vantri::platform
