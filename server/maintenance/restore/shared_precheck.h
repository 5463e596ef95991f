// One read of a backup at a time: the check of a large backup reads the whole file (tens of
// seconds for gigabytes), and a check asked for while one of the same file is under way
// waits for that one and takes its result instead of reading the file a second time
// beside it. The result describes the file as the running read found it; the apply
// compares that content with what its user was shown, and the start compares it again
// with the copy it puts in place, so a result shared with a later caller restores nothing
// other than what was shown. Files are told apart by the name the caller gives.
//
// Thread-safe; the object outlives every turn taken from it.
#pragma once

#include "maintenance/restore/restore_candidates.h"

#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantri {

class SharedPrecheck {
public:
    // One caller's part in a check: the first caller of a file leads (reads the file and
    // finishes the turn); every caller that claims the file before the leader finishes
    // follows it. A leader that ends without finishing fails its followers.
    class Turn {
    public:
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

        bool leads() const { return promise_ != nullptr; }
        // Leader only: hands the result (or the failure) to every follower.
        void finish(RestorePrecheck result);
        void fail(std::exception_ptr failure);
        // The result, once the leader has finished; rethrows its failure.
        RestorePrecheck result() const { return future_.get(); }

    private:
        friend class SharedPrecheck;
        Turn(SharedPrecheck* owner, std::string key, std::shared_ptr<std::promise<RestorePrecheck>> promise,
             std::shared_future<RestorePrecheck> future);
        void release();

        SharedPrecheck* owner_;
        std::string key_;
        std::shared_ptr<std::promise<RestorePrecheck>> promise_;  // set while leading
        std::shared_future<RestorePrecheck> future_;
    };

    Turn claim(const std::string& key);

    // The check of `key`: `read` runs unless a check of the same key is under way, whose
    // result is then returned once it ends.
    RestorePrecheck check(const std::string& key, const std::function<RestorePrecheck()>& read);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_future<RestorePrecheck>> running_;
};

}  // namespace vantri
