// ScopedEnv: sets or unsets environment variables for one test and restores the old
// values when it goes out of scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantri::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    ScopedEnv& set(const std::string& name, const std::string& value);
    ScopedEnv& unset(const std::string& name);
    // Points the system's temporary directory (std::filesystem::temp_directory_path) at
    // dir: TMPDIR on POSIX, TMP and TEMP on Windows.
    ScopedEnv& set_temp_dir(const std::filesystem::path& dir);
    // Puts dir first on the programs' search path (PATH, with the system's separator).
    ScopedEnv& prepend_path(const std::filesystem::path& dir);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vantri::test
