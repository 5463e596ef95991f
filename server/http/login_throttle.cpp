/*
 * Keeps a failure count and a window start for each key, all under one mutex. is_locked reads the
 * count and drops an expired entry, record_failure makes room and counts, and reset forgets the
 * key.
 */
#include "http/login_throttle.h"

#include "core/token.h"

#include <algorithm>
#include <iterator>

namespace vantri {

std::string LoginThrottle::key(std::string_view peer_address, std::string_view username) {
    std::string out(peer_address);
    out += '|';
    out += hash_session_token(username);
    return out;
}

bool LoginThrottle::is_locked(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    // A window is over at exactly 300 seconds.
    if (now - it->second.window_start >= kWindow) {
        entries_.erase(it);
        return false;
    }
    return it->second.count > kLimit - 1;
}

void LoginThrottle::record_failure(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // A key already in the map needs no new room, so it never pushes another out.
    const bool full = entries_.size() >= kMaxEntries && !entries_.contains(key);
    if (full || now - last_prune_ >= kPruneInterval) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = now - it->second.window_start >= kWindow ? entries_.erase(it) : std::next(it);
        }
        last_prune_ = now;
    }
    // Checked again because the sweep may have freed room; otherwise one removal takes 10000
    // entries to 9999 before the insert.
    if (full && entries_.size() >= kMaxEntries) {
        entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.window_start < b.second.window_start;
        }));
    }
    Entry& entry = entries_[key];
    // A count of zero means the entry was just made and its window has not been set.
    if (entry.count == 0 || now - entry.window_start >= kWindow) {
        entry.count = 0;
        entry.window_start = now;
    }
    // Later failures raise the count but leave the window start alone, so they do not prolong the
    // lock.
    ++entry.count;
}

void LoginThrottle::reset(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

std::size_t LoginThrottle::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace vantri
