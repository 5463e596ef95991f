/*
 * Keeps one number, the seconds moved on so far, and derives both clocks by adding it to their
 * start times. Timed waits register themselves in a shared list, from which advance() learns whom
 * to wake and which time each has seen. File calls first pass through fault(), which counts them
 * and may return a planned error; otherwise they reach the real files, unless a copy is due to be
 * damaged. mutex_ guards the lists and maps, and changed_ is notified when a waiter joins, looks
 * at the time or leaves.
 */
#include "support/fake_env.h"

#include "platform/owner_only_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vantri::test {

namespace fs = std::filesystem;

namespace {

// Makes a plan for a/./b match a call on a/b. Nothing is made absolute, so a relative and an
// absolute name of one file stay different keys.
std::string key_of(const fs::path& path) { return path.lexically_normal().string(); }

// The first half of the file's bytes, written over `to` owner-only.
void write_first_half(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division rounds down: five bytes of source give two.
    platform::write_private_file(to, std::string_view(bytes).substr(0, bytes.size() / 2));
}

}  // namespace

FakeEnv::FakeEnv()
    : wall_start_(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())),
      steady_start_(std::chrono::steady_clock::now()) {}

void FakeEnv::advance(std::chrono::seconds by) {
    // The pointers are copied out so that no waiter's mutex is taken under mutex_: wait_until
    // takes mutex_ while it holds the caller's lock, and the opposite order here could deadlock.
    std::vector<std::pair<std::mutex*, std::condition_variable*>> woken;
    long long target = 0;
    {
        std::lock_guard lock(mutex_);
        target = shift_ += by.count();
        for (const Waiter* w : waiters_) woken.emplace_back(w->mutex, w->cv);
    }
    // Taking the waiter's mutex orders the new time before its next look at it.
    for (const auto& [mutex, cv] : woken) {
        { std::lock_guard lock(*mutex); }
        cv->notify_all();
    }
    // A waiter that has left is no longer in the list, so an empty list counts as settled. Those
    // still there must have seen at least `target`.
    std::unique_lock lock(mutex_);
    const bool settled = changed_.wait_for(lock, std::chrono::minutes(1), [&] {
        return std::all_of(waiters_.begin(), waiters_.end(), [&](const Waiter* w) { return w->seen >= target; });
    });
    if (!settled) ADD_FAILURE() << "a waiter did not look at the clock after it was moved on";
}

bool FakeEnv::await_waiters(std::size_t n) {
    std::unique_lock lock(mutex_);
    // A waiter whose deadline has passed is on its way out of its wait, not waiting.
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
        const SteadyTime at = steady_start_ + std::chrono::seconds(shift_.load());
        // Exactly n, not at least n: with three threads waiting, await_waiters(2) blocks until one
        // leaves, or returns false after the minute.
        return static_cast<std::size_t>(std::count_if(waiters_.begin(), waiters_.end(),
                                                      [&](const Waiter* w) { return w->deadline > at; })) == n;
    });
}

void FakeEnv::fail(FileOp op, const fs::path& path, std::errc error, int times) {
    std::lock_guard lock(mutex_);
    auto& planned = faults_[{op, key_of(path)}];
    // Plans for one path add up: calls with `times` 1 and then 2 queue three errors, used from the
    // front.
    planned.insert(planned.end(), times, error);
}

void FakeEnv::fail_where(FileOp op, std::function<bool(const fs::path&)> matches, std::errc error) {
    std::lock_guard lock(mutex_);
    matched_faults_.push_back({op, std::move(matches), error});
}

void FakeEnv::damage_next_copy(const fs::path& to) {
    std::lock_guard lock(mutex_);
    ++damaged_copies_[key_of(to)];
}

void FakeEnv::damage_next_copy_where(std::function<bool(const fs::path&)> matches) {
    std::lock_guard lock(mutex_);
    matched_damages_.push_back(std::move(matches));
}

int FakeEnv::calls(FileOp op, const fs::path& path) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find({op, key_of(path)});
    return found == calls_.end() ? 0 : found->second;
}

// A matched fault goes before the errors queued for the exact path, which then stay for later
// calls. Each error is used up by the call it fails.
std::error_code FakeEnv::fault(FileOp op, const fs::path& path) {
    std::lock_guard lock(mutex_);
    const Key key{op, key_of(path)};
    ++calls_[key];
    // `matches` runs under mutex_, so it must not call back into a method that locks it, such as
    // calls().
    const auto matched = std::find_if(matched_faults_.begin(), matched_faults_.end(),
                                      [&](const MatchedFault& f) { return f.op == op && f.matches(path); });
    if (matched != matched_faults_.end()) {
        const std::errc error = matched->error;
        matched_faults_.erase(matched);
        return std::make_error_code(error);
    }
    auto found = faults_.find(key);
    // A used-up queue stays in the map, so an empty one means the same as none.
    if (found == faults_.end() || found->second.empty()) return {};
    const std::errc error = found->second.front();
    found->second.erase(found->second.begin());
    return std::make_error_code(error);
}

Env::WallTime FakeEnv::now() { return wall_start_ + std::chrono::seconds(shift_.load()); }

Env::SteadyTime FakeEnv::steady_now() { return steady_start_ + std::chrono::seconds(shift_.load()); }

// The caller holds `lock`, and stopped() is asked only while it is held. Returns true when stopped
// and false at the deadline; as stopped() is asked first, it wins when both hold.
bool FakeEnv::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                         const std::function<bool()>& stopped) {
    // The list holds a pointer to this local, so it has to be erased again before the function
    // returns.
    Waiter self{lock.mutex(), &cv, deadline, 0};
    {
        std::lock_guard own(mutex_);
        self.seen = shift_;
        waiters_.push_back(&self);
    }
    changed_.notify_all();
    bool was_stopped = false;
    while (true) {
        if (stopped()) {
            was_stopped = true;
            break;
        }
        long long shift = 0;
        {
            std::lock_guard own(mutex_);
            // The value stored as seen is the one compared with the deadline below, so advance()
            // never takes a waiter as settled on a time it did not check. With a deadline 60
            // seconds after the start, a shift of 59 waits again and 60 ends the wait.
            shift = self.seen = shift_;
        }
        changed_.notify_all();
        if (steady_start_ + std::chrono::seconds(shift) >= deadline) break;
        // Gives up the caller's mutex while asleep, which is what lets advance() take it. A
        // spurious wakeup only goes round the loop again.
        cv.wait(lock);
    }
    {
        std::lock_guard own(mutex_);
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
    }
    changed_.notify_all();
    return was_stopped;
}

fs::file_status FakeEnv::status(const fs::path& file, std::error_code& ec) {
    if ((ec = fault(FileOp::status, file))) return fs::file_status(fs::file_type::none);
    return system_env().status(file, ec);
}

fs::file_status FakeEnv::symlink_status(const fs::path& file, std::error_code& ec) {
    if ((ec = fault(FileOp::status, file))) return fs::file_status(fs::file_type::none);
    return system_env().symlink_status(file, ec);
}

std::uintmax_t FakeEnv::file_size(const fs::path& file, std::error_code& ec) {
    if ((ec = fault(FileOp::file_size, file))) return static_cast<std::uintmax_t>(-1);
    return system_env().file_size(file, ec);
}

platform::FileCopy FakeEnv::copy_file(const fs::path& from, const fs::path& to) {
    if (const std::error_code ec = fault(FileOp::copy_file, to)) {
        write_first_half(from, to);
        return {ec, to};
    }
    {
        std::lock_guard lock(mutex_);
        // Reached only when fault() let the call through, so a planned failure leaves the damage
        // in place for a later copy.
        auto damaged = damaged_copies_.find(key_of(to));
        if (damaged != damaged_copies_.end() && damaged->second > 0) {
            --damaged->second;
            write_first_half(from, to);
            return {};
        }
        const auto matched = std::find_if(matched_damages_.begin(), matched_damages_.end(),
                                          [&](const auto& matches) { return matches(to); });
        if (matched != matched_damages_.end()) {
            matched_damages_.erase(matched);
            write_first_half(from, to);
            return {};
        }
    }
    return system_env().copy_file(from, to);
}

void FakeEnv::remove(const fs::path& file, std::error_code& ec) {
    if ((ec = fault(FileOp::remove, file))) return;
    system_env().remove(file, ec);
}

}  // namespace vantri::test
