// Files that only their owner may read or write: the database and its companions, and
// small secret files.
// - ensure_owner_only_file creates the file empty when it is missing and, whether new or
//   old, leaves its permissions at owner read/write only; it never waits on a fifo, and
//   what is not a regular file is refused (invalid_argument) as it is. restrict_to_owner does the
//   latter for a file that may not exist (a missing file is no error). Failures raise
//   std::system_error naming the operation.
// - write_private_file writes a secret file: created owner-only, or narrowed to owner-only
//   before the new content goes in when it already existed. It writes only into a regular
//   file of its own: a symbolic link in the file's place (on Windows any reparse point),
//   dangling or not, is never followed, a fifo or a device is never written into (nor
//   waited on, nor its mode changed), and a file with another name as well (a hard link,
//   whose other name may be anywhere on the volume) is left as it was; the caller sets
//   such an entry aside and writes again. Failures are reported in the result, never raised.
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
    // Not a regular file of its own stands in the file's place, untouched: a link (error
    // too_many_symbolic_link_levels), a fifo, a device or a folder (invalid_argument), a
    // file with another name (too_many_links).
    bool not_own_file = false;
};

PrivateFileWrite write_private_file(const std::filesystem::path& file, std::string_view text);

}  // namespace vantri::platform
