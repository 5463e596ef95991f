// TestClock: the clocks a test hands the HTTP server. Both stand still at the moment of
// construction (the wall clock on a whole second) until the test moves them on, so a
// time limit is crossed exactly when the test says. Thread-safe.
#pragma once

#include "http/clocks.h"

#include <atomic>
#include <chrono>
#include <string>

namespace vantri::test {

class TestClock {
public:
    TestClock();

    void advance(std::chrono::seconds by) { shift_ += by.count(); }

    std::chrono::steady_clock::time_point steady() const { return steady_start_ + std::chrono::seconds(shift_.load()); }
    std::chrono::system_clock::time_point wall() const { return wall_start_ + std::chrono::seconds(shift_.load()); }
    // The wall clock plus `offset` as UTC "%Y-%m-%d %H:%M:%S", the form SQLite's datetime() gives.
    std::string wall_text(std::chrono::seconds offset = std::chrono::seconds(0)) const;

    // Clocks that read this object, which outlives them.
    HttpClocks clocks() const;

private:
    std::chrono::steady_clock::time_point steady_start_;
    std::chrono::system_clock::time_point wall_start_;
    std::atomic<long long> shift_{0};
};

}  // namespace vantri::test
