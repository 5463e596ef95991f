// FakeEnv: the maintenance Env a test drives. Its clocks stand still (starting at the
// real time of construction, the wall clock on a whole second) until advance() moves
// them; a timed wait ends when the test has moved the clock to its deadline, never by
// itself. Its files are the real ones, except that a chosen operation on a chosen path can
// be made to fail.
//
// advance() wakes every waiter and returns once each has looked at the new time: it has
// either gone back to waiting or left its wait. So after advance() a thread whose deadline
// is still ahead is known to be waiting, and one whose deadline passed is on its way;
// await_waiters(n) then blocks until exactly n threads wait on this clock for a deadline
// still ahead (one whose deadline passed is leaving its wait and does not count), so a
// test that advances and then awaits its waiters sees everything the move set off.
// advance() must not overlap the destruction of an object that waits on this clock (both
// are the test thread's business). Thread-safe otherwise.
#pragma once

#include "maintenance/env.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace vantri::test {

// `status` stands for both status calls.
enum class FileOp { status, file_size, copy_file, remove };

class FakeEnv final : public Env {
public:
    FakeEnv();

    void advance(std::chrono::seconds by);
    // False when the count was not reached within a minute (a broken run).
    [[nodiscard]] bool await_waiters(std::size_t n);

    // The next `times` calls of `op` on `path` (a copy's destination) fail with `error`.
    // A failing copy first writes half of the source over the destination, as a disk that
    // fills up in the middle of a copy leaves it; the other operations change nothing.
    void fail(FileOp op, const std::filesystem::path& path, std::errc error, int times = 1);
    // As fail, once, for the next call of `op` on any path that `matches` (a file whose
    // name the code under test chooses, such as a temporary one).
    void fail_where(FileOp op, std::function<bool(const std::filesystem::path&)> matches, std::errc error);
    // The next copy to `path` writes only the first half of the source and reports success.
    void damage_next_copy(const std::filesystem::path& to);
    // As damage_next_copy, once, for the next copy to any path that `matches`.
    void damage_next_copy_where(std::function<bool(const std::filesystem::path&)> matches);
    // How often `op` was called on `path`, failed calls included.
    int calls(FileOp op, const std::filesystem::path& path) const;

    WallTime now() override;
    SteadyTime steady_now() override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                    const std::function<bool()>& stopped) override;

    std::filesystem::file_status status(const std::filesystem::path& file, std::error_code& ec) override;
    std::filesystem::file_status symlink_status(const std::filesystem::path& file, std::error_code& ec) override;
    std::uintmax_t file_size(const std::filesystem::path& file, std::error_code& ec) override;
    platform::FileCopy copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& file, std::error_code& ec) override;

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        SteadyTime deadline;
        long long seen;  // the shift this waiter last compared its deadline with
    };
    using Key = std::tuple<FileOp, std::string>;

    // Counts the call; the error it is to fail with, or none.
    std::error_code fault(FileOp op, const std::filesystem::path& path);

    const WallTime wall_start_;
    const SteadyTime steady_start_;
    std::atomic<long long> shift_{0};  // seconds moved on by advance()

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Waiter*> waiters_;
    std::map<Key, std::vector<std::errc>> faults_;  // per call to come, in order
    struct MatchedFault {
        FileOp op;
        std::function<bool(const std::filesystem::path&)> matches;
        std::errc error;
    };
    std::vector<MatchedFault> matched_faults_;
    std::map<std::string, int> damaged_copies_;
    std::vector<std::function<bool(const std::filesystem::path&)>> matched_damages_;
    std::map<Key, int> calls_;
};

}  // namespace vantri::test
