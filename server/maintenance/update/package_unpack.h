// Unpacking a zip update package into its staging folder and finding the new program in
// it. Every entry is checked before anything is written: an absolute name, a ".."
// segment, a backslash, or a link or special-file mode refuses the whole package. Files
// are created new (never through an existing file or link), so nothing lands outside
// the staging folder.
#pragma once

#include <filesystem>
#include <string>

namespace vantri {

// The destination is created with its parents first (a failure there raises
// std::filesystem::filesystem_error). False with the reason in `error`.
bool extract_zip_package(const std::filesystem::path& package, const std::filesystem::path& destination,
                         std::string& error);

// The regular file below `dir` named `name` (ASCII letters in any case) with the fewest
// folder levels, then the smallest path; empty when there is none.
std::filesystem::path find_payload(const std::filesystem::path& dir, const std::string& name);

}  // namespace vantri
