// Backdating a file or folder's last write time, for tests of what the program does with
// old entries. Works on folders on Windows too, where std::filesystem cannot set their time.
#pragma once

#include <chrono>
#include <filesystem>

namespace vantri::test {

// Sets the entry's last write time to `by` before now; throws std::runtime_error when it cannot.
void age(const std::filesystem::path& entry, std::chrono::seconds by);

}  // namespace vantri::test
