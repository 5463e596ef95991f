// The clocks the HTTP side reads: the steady clock for the launch token's lifetime and
// the wall clock for remember-me tokens, sessions and the request journal. Passed in whole
// so that a test can set the time; a default-built HttpClocks reads the system's clocks.
#pragma once

#include <chrono>
#include <functional>

namespace vantri {

struct HttpClocks {
    std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

}  // namespace vantri
