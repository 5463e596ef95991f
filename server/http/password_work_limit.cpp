/*
 * Two limits share one mutex: a Slot waits until a computation may run, while a Place is refused
 * at once when the line is full. Both undo their count in the destructor, and a freed slot wakes
 * one waiter.
 */
#include "http/password_work_limit.h"

#include "core/app_error.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace vantri {

// At least one of each: with no slots a Slot would wait forever, and with no line each Place would
// be refused.
PasswordWorkLimit::PasswordWorkLimit(int slots, int line) : slots_(std::max(slots, 1)), line_(std::max(line, 1)) {}

PasswordWorkLimit::Slot::Slot(PasswordWorkLimit& limit) : limit_(limit) {
    // Declared before the lock, so it ends only after the mutex has been released.
    std::optional<StandAside> aside;  // while waiting for another request's computation
    std::unique_lock lock(limit_.mutex_);
    ++limit_.waiting_;
    if (limit_.in_use_ >= limit_.slots_) {
        // Standing aside happens without the mutex, so slots may be freed or taken meanwhile; the
        // wait below checks again.
        lock.unlock();
        aside.emplace();
        lock.lock();
    }
    limit_.freed_.wait(lock, [&] { return limit_.in_use_ < limit_.slots_; });
    --limit_.waiting_;
    ++limit_.in_use_;
    ++limit_.taken_;
}

PasswordWorkLimit::Slot::~Slot() {
    {
        std::lock_guard lock(limit_.mutex_);
        --limit_.in_use_;
    }
    limit_.freed_.notify_one();
}

PasswordWorkLimit& PasswordWorkLimit::enter_line() {
    std::lock_guard lock(mutex_);
    // Thrown before the count rises. The Place is then never constructed, its destructor does not
    // run, and the count stays right.
    if (in_line_ >= line_) throw AppError("LOGIN_BUSY", "登录繁忙，请稍后重试");
    ++in_line_;
    return *this;
}

// The place is counted before its worker stands aside, so a refused check never does.
PasswordWorkLimit::Place::Place(PasswordWorkLimit& limit) : limit_(limit.enter_line()) {}

// The place is given up in this body, before the aside_ member is destroyed.
PasswordWorkLimit::Place::~Place() {
    std::lock_guard lock(limit_.mutex_);
    --limit_.in_line_;
}

int PasswordWorkLimit::in_use() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

int PasswordWorkLimit::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

int PasswordWorkLimit::in_line() const {
    std::lock_guard lock(mutex_);
    return in_line_;
}

std::int64_t PasswordWorkLimit::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

int password_work_slots(unsigned hardware_threads) {
    // An unknown count of 0 also gets 2 slots.
    if (hardware_threads <= 4) return 2;
    // 6 threads give 3 slots, and 8 or more give 4.
    return static_cast<int>(std::min(4u, hardware_threads / 2));
}

PasswordWorkLimit& password_work_limit() {
    // Made once, on the first call, even when several threads arrive together.
    static PasswordWorkLimit limit(password_work_slots(std::thread::hardware_concurrency()));
    return limit;
}

}  // namespace vantri
