// How many password computations (Argon2id hashes and verifications, 64 MiB each) run at
// once in the process. A caller takes a slot for the time of one computation and waits
// while all are taken; slots are handed out in no particular order. The process-wide
// limit has 2 slots on machines with up to 4 hardware threads and up to 4 elsewhere, so
// a burst of logins or password changes costs at most that many times 64 MiB. A worker
// waiting for a slot stands aside for other connections.
//
// A login's password check holds a place in the line (`Place`) from before it waits for
// anything to the end of its computation. The line holds at most `line` checks; one more
// is refused at once with LOGIN_BUSY, so waiting logins never hold more than that many
// threads. A check in line stands aside from the worker pool and from its peer's share
// the whole time: its waits are on other checks, and its computation is bounded by the
// slots.
// Thread-safe.
#pragma once

#include "http/connection_scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vantri {

class PasswordWorkLimit {
public:
    static constexpr int kDefaultLine = 64;

    explicit PasswordWorkLimit(int slots, int line = kDefaultLine);
    PasswordWorkLimit(const PasswordWorkLimit&) = delete;
    PasswordWorkLimit& operator=(const PasswordWorkLimit&) = delete;

    // A taken slot, given back when it goes out of scope.
    class Slot {
    public:
        explicit Slot(PasswordWorkLimit& limit);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        PasswordWorkLimit& limit_;
    };

    // A place in the line; AppError LOGIN_BUSY "登录繁忙，请稍后重试" when it is full.
    class Place {
    public:
        explicit Place(PasswordWorkLimit& limit);
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        PasswordWorkLimit& limit_;
        StandAside aside_;
    };

    int slots() const { return slots_; }
    int in_use() const;
    int waiting() const;
    int in_line() const;
    // Slots taken since the limit was made: one per computation.
    std::int64_t taken() const;

private:
    PasswordWorkLimit& enter_line();

    const int slots_;
    const int line_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int in_use_ = 0;
    int waiting_ = 0;
    int in_line_ = 0;
    std::int64_t taken_ = 0;
};

// Slots for a machine with that many hardware threads (0: unknown).
int password_work_slots(unsigned hardware_threads);

// The process's limit, sized by password_work_slots for this machine.
PasswordWorkLimit& password_work_limit();

}  // namespace vantri
