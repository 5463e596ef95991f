// How many password computations (Argon2id hashes and verifications, 64 MiB each) run at
// once in the process. A caller takes a slot for the time of one computation and waits
// while all are taken; slots are handed out in no particular order. The process-wide
// limit has 2 slots on machines with up to 4 hardware threads and up to 4 elsewhere, so
// a burst of logins or password changes costs at most that many times 64 MiB. A worker
// waiting for a slot stands aside for other connections.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vantri {

class PasswordWorkLimit {
public:
    explicit PasswordWorkLimit(int slots);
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

    int slots() const { return slots_; }
    int in_use() const;
    int waiting() const;

private:
    const int slots_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int in_use_ = 0;
    int waiting_ = 0;
};

// Slots for a machine with that many hardware threads (0: unknown).
int password_work_slots(unsigned hardware_threads);

// The process's limit, sized by password_work_slots for this machine.
PasswordWorkLimit& password_work_limit();

}  // namespace vantri
