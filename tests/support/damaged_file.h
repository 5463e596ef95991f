// Damage as a failing disk leaves it, for tests of what the server does with a damaged
// database file: the root page of a table overwritten whole, which a read of the table
// and the integrity check meet. The file must be closed.
#pragma once

#include <filesystem>
#include <string>

namespace vantri::test {

// Fails the test (fatally) when the file cannot be written.
void overwrite_root_page(const std::filesystem::path& file, const std::string& table);

}  // namespace vantri::test
