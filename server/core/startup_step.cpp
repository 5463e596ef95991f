#include "core/startup_step.h"

#include "core/startup_step_lines.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace vantri {

namespace {

// Well inside the quiet limit, so that a busy machine that runs the repeating thread late
// still keeps to it.
constexpr auto kRepeatAfter = std::chrono::seconds(kStartupStepQuietLimitSeconds) / 5;

// Shared by every step: the lines of two steps never mix.
std::mutex output_mutex;

}  // namespace

StartupStep::StartupStep(std::string_view words) : words_(words) {}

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
    print_locked(std::string(kStartupStepLine) + words_);
    repeater_ = std::thread([this] { repeat_while_quiet(); });
}

void StartupStep::progress(int percent) {
    begin();
    const std::lock_guard lock(mutex_);
    percent = std::clamp(percent, 0, 100);
    if (ended_ || percent <= told_) return;
    told_ = percent;
    print_locked(std::string(kStartupStepProgressLine) + std::to_string(percent) + "%");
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
        print_locked(std::string(kStartupStepProgressLine) + std::to_string(told_) + "%");
    }
}

void StartupStep::print_locked(const std::string& line) {
    last_line_ = std::chrono::steady_clock::now();
    const std::lock_guard lock(output_mutex);
    std::cout << line + "\n" << std::flush;
}

}  // namespace vantri
