// ScopedEnv: sets or unsets environment variables for one test and restores the old
// values when it goes out of scope.
#pragma once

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

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vantri::test
