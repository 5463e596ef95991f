// The one-time token of the standalone access link, fresh at every start. It is accepted
// while unused and until 600 s after construction, read on the given steady clock; once
// traded for a session it is spent. Thread-safe: of concurrent trades exactly one wins.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vantri {

class LaunchToken {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds kLifetime{600};

    LaunchToken(std::string token, SteadyClock clock);

    // Whether `presented` is the live token (non-empty, unused, within its lifetime);
    // with `spend` an accepted token is used up.
    bool check(std::string_view presented, bool spend);

private:
    std::mutex mutex_;
    std::string token_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point deadline_;
    bool used_ = false;
};

}  // namespace vantri
