/*
 * Finds and counts a key's entry under the map's mutex, then waits on the entry's own mutex
 * outside it, so a wait for one key does not hold up the others.
 */
#include "http/keyed_mutex.h"

#include "http/connection_scheduler.h"

namespace vantri {

KeyedMutex::Hold::Hold(KeyedMutex& owner, std::string key) : owner_(owner), key_(std::move(key)) {
    {
        std::lock_guard lock(owner_.map_mutex_);
        entry_ = &owner_.entries_[key_];
        // Counted before waiting, so that a leaving holder cannot erase the entry in between.
        ++entry_->users;
    }
    if (!entry_->mutex.try_lock()) {
        const StandAside aside;  // while another check of the same key runs
        entry_->mutex.lock();
    }
}

KeyedMutex::Hold::~Hold() {
    // Unlocked before the count drops, since erasing the entry destroys its mutex.
    entry_->mutex.unlock();
    std::lock_guard lock(owner_.map_mutex_);
    if (--entry_->users == 0) owner_.entries_.erase(key_);
}

std::size_t KeyedMutex::size() const {
    std::lock_guard lock(map_mutex_);
    return entries_.size();
}

}  // namespace vantri
