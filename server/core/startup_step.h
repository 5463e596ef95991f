// One long step of a start, told on standard output in the lines of core/startup_step_lines.h
// while it runs. Nothing is printed until the step begins: begin(), or the first progress().
// Then the step line, and a progress line for each whole percent above the last one told;
// a thread of the step's own repeats the last percent (0 before any) whenever a second went
// by without a line, so the window's quiet limit is never met while the step works, however
// long one SQLite call or one flush takes; the repeat is a stalled line when the step did no
// work since the last line: no progress told (a percent not gained counts) and next to no
// processor time used by the process. done() tells 100 % and ends the repeats; so does
// the destructor, without the 100 %, for a step that failed or was cut short. Any thread may
// tell progress; all the steps' lines go out through one lock, each in one write.
// The copy of a staged restore's backup is told the same way, without a step line and with
// the restore's progress lines (core/startup_restore_lines.h) in place of the step's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vantri {

// How far a long operation has gone, in whole percent: what a step is told.
using PercentProgress = std::function<void(int percent)>;

class StartupStep {
public:
    explicit StartupStep(std::string_view words);
    struct RestoreCopy {};
    explicit StartupStep(RestoreCopy);
    ~StartupStep();
    StartupStep(const StartupStep&) = delete;
    StartupStep& operator=(const StartupStep&) = delete;

    void begin();
    // Percent below 0 counts as 0, above 100 as 100.
    void progress(int percent);
    void done();

    // A PercentProgress that tells this step.
    PercentProgress teller() {
        return [this](int percent) { progress(percent); };
    }

private:
    void repeat_while_quiet();
    void print_locked(const std::string& line);

    std::string first_line_;  // none for a restore's copy
    std::string_view progress_line_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool begun_ = false;
    bool ended_ = false;
    int told_ = 0;
    std::uint64_t progress_calls_ = 0;
    std::uint64_t calls_at_line_ = 0;
    std::chrono::milliseconds cpu_at_line_{};
    std::chrono::steady_clock::time_point last_line_{};
    std::thread repeater_;
};

}  // namespace vantri
