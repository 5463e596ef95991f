#include "core/startup_step.h"

#include "core/startup_restore_lines.h"
#include "core/startup_step_lines.h"
#include "platform/process_cpu_time.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace vantri {

namespace {

// Well inside the quiet limit, so that a busy machine that runs the repeating thread late
// still keeps to it.
constexpr auto kRepeatAfter = std::chrono::seconds(kStartupStepQuietLimitSeconds) / 5;

// Processor time that counts as work between two lines: more than the repeats and the
// pipe take, less than any copy or check that runs.
constexpr auto kWorkTime = std::chrono::milliseconds(kRepeatAfter) / 20;

// Shared by every step: the lines of two steps never mix.
std::mutex output_mutex;

}  // namespace

StartupStep::StartupStep(std::string_view words)
    : first_line_(std::string(kStartupStepLine) + std::string(words)), progress_line_(kStartupStepProgressLine) {}

StartupStep::StartupStep(RestoreCopy) : progress_line_(kRestoreProgressLine) {}

StartupStep::~StartupStep() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    if (repeater_.joinable()) repeater_.join();
}

void StartupStep::begin() {
    const std::lock_guard lock(mutex_);
    if (begun_ || ended_) return;
    begun_ = true;
    if (!first_line_.empty()) {
        print_locked(first_line_);
    } else {
        // The quiet time counts from here.
        last_line_ = std::chrono::steady_clock::now();
        cpu_at_line_ = platform::process_cpu_time();
    }
    repeater_ = std::thread([this] { repeat_while_quiet(); });
}

void StartupStep::progress(int percent) {
    begin();
    const std::lock_guard lock(mutex_);
    percent = std::clamp(percent, 0, 100);
    ++progress_calls_;
    if (ended_ || percent <= told_) return;
    told_ = percent;
    print_locked(std::string(progress_line_) + std::to_string(percent) + "%");
}

void StartupStep::done() {
    {
        const std::lock_guard lock(mutex_);
        if (!begun_ || ended_) return;
    }
    progress(100);
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    repeater_.join();
}

void StartupStep::repeat_while_quiet() {
    std::unique_lock lock(mutex_);
    while (!ended_) {
        if (changed_.wait_until(lock, last_line_ + kRepeatAfter, [this] { return ended_; })) break;
        if (std::chrono::steady_clock::now() - last_line_ < kRepeatAfter) continue;
        const bool worked =
            progress_calls_ != calls_at_line_ || platform::process_cpu_time() - cpu_at_line_ >= kWorkTime;
        print_locked(std::string(worked ? progress_line_ : kStartupStepStalledLine) + std::to_string(told_) + "%");
    }
}

void StartupStep::print_locked(const std::string& line) {
    last_line_ = std::chrono::steady_clock::now();
    calls_at_line_ = progress_calls_;
    cpu_at_line_ = platform::process_cpu_time();
    const std::lock_guard lock(output_mutex);
    std::cout << line + "\n" << std::flush;
}

}  // namespace vantri
