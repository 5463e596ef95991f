// One mutex per key, for work that must run one at a time per name (the password checks of
// one user name) while different names run side by side. An entry is made when its key is
// first wanted and dropped when its last holder or waiter lets go, so the map holds only
// keys in use and cannot grow with the names ever seen. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantri {

class KeyedMutex {
    struct Entry {
        std::mutex mutex;
        std::size_t users = 0;  // holders and waiters
    };

public:
    KeyedMutex() = default;
    KeyedMutex(const KeyedMutex&) = delete;
    KeyedMutex& operator=(const KeyedMutex&) = delete;

    // Holds the key's mutex for its lifetime; waits while another Hold has the same key.
    class Hold {
    public:
        Hold(KeyedMutex& owner, std::string key);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        KeyedMutex& owner_;
        std::string key_;
        Entry* entry_;
    };

    // Keys that are held or waited for.
    std::size_t size() const;

private:
    mutable std::mutex map_mutex_;
    std::unordered_map<std::string, Entry> entries_;  // nodes stay put while others come and go
};

}  // namespace vantri
