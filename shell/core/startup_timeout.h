// How long the shell waits for the server's access link: 30 s, else the environment
// variable VANTRI_SHELL_STARTUP_TIMEOUT, else the last "--startup-timeout <s>" of the
// command line; valid values are whole seconds from kMinStartupTimeoutSeconds (twice the
// longest stretch a working server leaves without a line) to 600. The limit counts from
// the server's last output that moved, not from the window's start (StartupSilence), so a
// server that works through a long step, printing as it goes, is never stopped by it, and
// one that only repeats a step's stalled lines is told, within the limit, as not moving.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup_step_lines.h"
#include "startup_watch.h"

namespace vantri::shell {

inline constexpr int kDefaultStartupTimeoutMs = 30000;
inline constexpr int kMinStartupTimeoutSeconds = 2 * kStartupStepQuietLimitSeconds;

// Seconds from kMinStartupTimeoutSeconds to 600 written as a decimal integer (leading blanks and a sign allowed
// when lenient, as the environment variable is read); nothing otherwise.
std::optional<int> parse_timeout_seconds(std::string_view text, bool lenient);

struct StartupTimeout {
    int milliseconds = kDefaultStartupTimeoutMs;
    std::vector<std::string> warnings;  // one box text per invalid option value, in order
};

// env_value is the variable's value when set; args are the arguments after the program.
StartupTimeout read_startup_timeout(const std::optional<std::string>& env_value,
                                    const std::vector<std::string>& args);

// When the server last printed anything, and when its start last moved (any output but a
// step's stalled lines): the reader thread notes each block it reads, the window thread
// asks, when its timer is due, how much of the limit is left, and sets its timer again for
// that or, when nothing is left, tells a step that does not move (the server still prints)
// or times out (it does not). Starts as heard and moved at construction.
class StartupSilence {
public:
    using Clock = std::chrono::steady_clock;

    StartupSilence() { heard(true); }
    void heard(bool moved, Clock::time_point now = Clock::now());
    // Milliseconds until limit_ms will have passed since the start last moved; 0 when they have.
    int left_ms(int limit_ms, Clock::time_point now = Clock::now()) const;
    // Whether the server printed anything in the last limit_ms.
    bool heard_within(int limit_ms, Clock::time_point now = Clock::now()) const;

private:
    std::atomic<Clock::rep> moved_{0};
    std::atomic<Clock::rep> heard_{0};
};

// Whether the window may close while waiting for the link: no restore or step runs that
// has moved within the limit (one that has not is not waited for).
bool startup_close_allowed(const StartupProgress& progress, const StartupSilence& silence, int limit_ms);

// Whether a window told to end, whose server has not ended within the 3 s it is given
// after its stop, waits on for it rather than kill it: while a step of the start runs and
// has moved within the limit (the safety copy of a staged restore included). The copy of a
// staged restore's backup is not waited for: the database is untouched while it runs, and
// a server killed then leaves the restore staged for the next start.
bool stop_waits_for_server(const StartupProgress& progress, const StartupSilence& silence, int limit_ms);

// Whether the limit has run out on a restore or a step the server still repeats without
// moving.
bool startup_step_stalled(const StartupProgress& progress, const StartupSilence& silence, int limit_ms);

// The question when a restore or a step has not moved for the whole limit while the server
// still prints: whether to stop the server and close the window (yes) or wait on (no). Of a
// restore it says that the data stays whole and the restore staged for the next start.
std::string startup_stalled_text(int limit_ms, const StartupProgress& progress);

// The box when the server has printed nothing for the whole limit: the step it was on,
// when one ran, and the last of its output.
std::string startup_timeout_text(int limit_ms, const StartupProgress& progress, const std::string& tail);

}  // namespace vantri::shell
