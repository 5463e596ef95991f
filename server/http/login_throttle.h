// Failed logins under names that belong to no live user, counted per peer address and
// name in memory only; the key holds a fixed-size hash of the name, so a long name costs
// no memory. Five failures within 300 seconds of the first lock that key until 300
// seconds after that first failure. Entries whose window has passed are dropped by a
// sweep at most once a minute when a failure is recorded, and the map never holds more
// than kMaxEntries: when it is full of live entries, the oldest gives way. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantri {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kWindow{300};
    static constexpr int kLimit = 5;
    static constexpr std::chrono::seconds kPruneInterval{60};
    static constexpr std::size_t kMaxEntries = 10000;

    static std::string key(std::string_view peer_address, std::string_view username);

    bool is_locked(const std::string& key) { return is_locked(key, Clock::now()); }
    void record_failure(const std::string& key) { record_failure(key, Clock::now()); }
    void reset(const std::string& key);

    // The same operations at a given time, for tests.
    bool is_locked(const std::string& key, Clock::time_point now);
    void record_failure(const std::string& key, Clock::time_point now);
    std::size_t size() const;

private:
    struct Entry {
        int count = 0;
        Clock::time_point window_start;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    Clock::time_point last_prune_{};
};

}  // namespace vantri
