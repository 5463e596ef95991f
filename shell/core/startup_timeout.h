// How long the shell waits for the server's access link: 30 s, else the environment
// variable VANTRI_SHELL_STARTUP_TIMEOUT, else the last "--startup-timeout <s>" of the
// command line; valid values are whole seconds from 1 to 600.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri::shell {

inline constexpr int kDefaultStartupTimeoutMs = 30000;

// Seconds from 1 to 600 written as a decimal integer (leading blanks and a sign allowed
// when lenient, as the environment variable is read); nothing otherwise.
std::optional<int> parse_timeout_seconds(std::string_view text, bool lenient);

struct StartupTimeout {
    int milliseconds = kDefaultStartupTimeoutMs;
    std::vector<std::string> warnings;  // one box text per invalid option value, in order
};

// env_value is the variable's value when set; args are the arguments after the program.
StartupTimeout read_startup_timeout(const std::optional<std::string>& env_value,
                                    const std::vector<std::string>& args);

}  // namespace vantri::shell
