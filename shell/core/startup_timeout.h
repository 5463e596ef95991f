// How long the shell waits for the server's access link: 30 s, else the environment
// variable VANTRI_SHELL_STARTUP_TIMEOUT, else the last "--startup-timeout <s>" of the
// command line; valid values are whole seconds from 1 to 600. The limit counts from the
// server's last output, not from the window's start (StartupSilence), so a server that
// works through a long step, printing as it goes, is never stopped by it.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup_watch.h"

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

// When the server last printed anything: the reader thread notes each block it reads, the
// window thread asks, when its timer is due, how much of the limit is left, and sets its
// timer again for that or times out when nothing is left. Starts as heard at construction.
class StartupSilence {
public:
    using Clock = std::chrono::steady_clock;

    StartupSilence() { heard(); }
    void heard(Clock::time_point now = Clock::now());
    // Milliseconds until limit_ms of silence will have passed; 0 when they have.
    int left_ms(int limit_ms, Clock::time_point now = Clock::now()) const;

private:
    std::atomic<Clock::rep> last_{0};
};

// The box when the server has printed nothing for the whole limit: the step it was on,
// when one ran, and the last of its output.
std::string startup_timeout_text(int limit_ms, const StartupProgress& progress, const std::string& tail);

}  // namespace vantri::shell
