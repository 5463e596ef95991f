// Files that only their owner may read or write (the database and its companions).
// ensure_owner_only_file creates the file empty when it is missing and, whether new or
// old, leaves its permissions at owner read/write only. restrict_to_owner does the
// latter for a file that may not exist (a missing file is no error).
// Failures raise std::system_error naming the operation.
#pragma once

#include <filesystem>

namespace vantri {

void ensure_owner_only_file(const std::filesystem::path& file);
void restrict_to_owner(const std::filesystem::path& file);

}  // namespace vantri
