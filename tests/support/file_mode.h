// Checks of the permission bits that private files and folders get where the platform
// has them (POSIX). Windows has no such bits: a private file there keeps the access list
// it inherits from the user's profile folder, so the check passes without looking.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace vantri::test {

// Whether the file or directory has exactly these permission bits (0600, 0700).
testing::AssertionResult has_mode(const std::filesystem::path& file, unsigned mode);

}  // namespace vantri::test
