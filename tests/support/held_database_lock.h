// A stand-in for another process that holds a database file locked for a moment (a
// program closing the file, one opening it, a writer in rollback mode): while a
// HeldDatabaseLock lives, every database file that a connection opens is refused each
// lock it asks for (SQLITE_BUSY) until release(). It goes through SQLite's default file
// layer, replaced while the object lives, so connections opened before it are untouched.
// It tells when a refused connection has started waiting: SQLite's busy wait sleeps.
// One at a time.
#pragma once

#include <chrono>

namespace vantri::test {

class HeldDatabaseLock {
public:
    HeldDatabaseLock();
    ~HeldDatabaseLock();
    HeldDatabaseLock(const HeldDatabaseLock&) = delete;
    HeldDatabaseLock& operator=(const HeldDatabaseLock&) = delete;

    // True once a connection refused the lock waits for it, false when `limit` passed first
    // or the lock was released.
    bool wait_for_a_waiter(std::chrono::milliseconds limit);

    // From now on the locks are granted.
    void release();
};

}  // namespace vantri::test
