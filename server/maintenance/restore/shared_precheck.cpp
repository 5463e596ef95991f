/*
 * Callers that ask for the same key while a read is running share that read. claim looks the key
 * up in running_ under the mutex: a miss stores a new promise's shared future and makes the caller
 * the leader, a hit gives the caller that future alone. The leader's finish or fail drops the
 * entry, then settles the promise, which wakes whoever waits in result.
 */
#include "maintenance/restore/shared_precheck.h"

#include <stdexcept>
#include <utility>

namespace vantri {

SharedPrecheck::Turn::Turn(SharedPrecheck* owner, std::string key, std::shared_ptr<std::promise<RestorePrecheck>> promise,
                           std::shared_future<RestorePrecheck> future)
    : owner_(owner), key_(std::move(key)), promise_(std::move(promise)), future_(std::move(future)) {}

SharedPrecheck::Turn::~Turn() {
    // A moved-from turn holds no promise, nor does a follower or a leader already done, so only a
    // leader that was abandoned fails its followers here.
    if (promise_) fail(std::make_exception_ptr(std::runtime_error("备份检查未完成")));
}

// The key is free again before anyone is told: a claim after the result starts a new read.
void SharedPrecheck::Turn::release() {
    const std::lock_guard<std::mutex> lock(owner_->mutex_);
    owner_->running_.erase(key_);
}

void SharedPrecheck::Turn::finish(RestorePrecheck result) {
    release();
    std::exchange(promise_, nullptr)->set_value(std::move(result));
}

void SharedPrecheck::Turn::fail(std::exception_ptr failure) {
    release();
    std::exchange(promise_, nullptr)->set_exception(std::move(failure));
}

SharedPrecheck::Turn SharedPrecheck::claim(const std::string& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = running_.find(key); it != running_.end()) return Turn(this, key, nullptr, it->second);
    auto promise = std::make_shared<std::promise<RestorePrecheck>>();
    std::shared_future<RestorePrecheck> future = promise->get_future().share();
    running_.emplace(key, future);
    return Turn(this, key, std::move(promise), std::move(future));
}

RestorePrecheck SharedPrecheck::check(const std::string& key, const std::function<RestorePrecheck()>& read) {
    Turn turn = claim(key);
    if (turn.leads()) {
        try {
            turn.finish(read());
        } catch (...) {
            turn.fail(std::current_exception());
            throw;
        }
    }
    return turn.result();
}

}  // namespace vantri
