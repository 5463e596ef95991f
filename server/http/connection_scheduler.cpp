/*
 * Runs a growing set of threads over one queue of accepted connections. Submitting files a
 * connection and wakes or starts a worker; each worker loops over closing overdue connections,
 * taking the oldest one allowed and serving it. StandAside reaches the scheduler and the peer
 * through thread-local pointers that the worker sets, and shifts the counters that decide who may
 * take work. The queue, counters and thread list are guarded by one mutex, which is released while
 * connections are served, sockets closed and threads joined.
 */
#include "http/connection_scheduler.h"

#include <algorithm>
#include <string_view>

namespace vantri {

namespace {

thread_local ConnectionScheduler* current_scheduler = nullptr;
// Set only while serve_ runs, so a StandAside made at another time, or on a foreign thread, does
// nothing.
thread_local const std::string* current_peer = nullptr;  // of the connection being served
thread_local bool standing_aside = false;

// Whether the request line and headers wait whole in the socket (their blank line has
// arrived); the first 64 KiB are looked at.
bool head_has_arrived(platform::SocketHandle socket) {
    std::string seen(64 * 1024, '\0');
    const long n = platform::peek_some(socket, seen.data(), seen.size());
    return n > 0 && std::string_view(seen.data(), static_cast<std::size_t>(n)).find("\r\n\r\n") != std::string_view::npos;
}

}  // namespace

ConnectionScheduler::ConnectionScheduler(std::size_t workers, std::size_t per_peer_share, Serve serve)
    : share_(per_peer_share), serve_(std::move(serve)), pool_(std::max<std::size_t>(workers, 1)) {
    // A worker locks mutex_ first thing in work(), so the early ones wait until the loop has
    // filled workers_.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < pool_; ++i) start_worker();
}

void ConnectionScheduler::start_worker() {
    workers_.emplace_back([this] {
        current_scheduler = this;
        work();
    });
}

void ConnectionScheduler::stand_aside(const std::string& peer) {
    std::lock_guard lock(mutex_);
    ++standing_aside_;
    if (--busy_[peer] == 0) busy_.erase(peer);
    // A new thread is needed only when something waits and no idle worker can be woken for it by
    // the notify below.
    if (!stopping_ && !waiting_.empty() && idle_ == 0 && workers_.size() < kMaxWorkers) start_worker();
    changed_.notify_one();
}

// Does not wait for a free place: the workers taking part may exceed pool_, and the peer its
// share, for a while. No further connection is taken under the exceeded limit until the count has
// fallen below it again.
void ConnectionScheduler::step_back_in(const std::string& peer) {
    std::lock_guard lock(mutex_);
    --standing_aside_;
    ++busy_[peer];
}

StandAside::StandAside() : scheduler_(standing_aside || current_peer == nullptr ? nullptr : current_scheduler) {
    if (scheduler_ == nullptr) return;
    standing_aside = true;
    scheduler_->stand_aside(*current_peer);
}

StandAside::~StandAside() {
    if (scheduler_ == nullptr) return;
    // Reads current_peer again, so the guard has to end on its own thread before serve_ returns.
    scheduler_->step_back_in(*current_peer);
    standing_aside = false;
}

ConnectionScheduler::~ConnectionScheduler() { shutdown(); }

void ConnectionScheduler::submit(PendingConnection connection) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            waiting_.push_back(std::move(connection));
            // Workers standing aside leave room in the pool, which a new worker takes when
            // every thread is serving.
            if (workers_.size() <= serving_ && serving_ - standing_aside_ < pool_ && workers_.size() < kMaxWorkers) {
                // With a pool of 4 and four threads all serving, one of them aside, 4 - 1 is below
                // 4 and a fifth thread starts; with none aside the connection waits in the queue.
                start_worker();
            }
            changed_.notify_one();
            return;
        }
    }
    // Reached only once stopping: no worker would take the connection, so it is closed here.
    platform::close_socket(connection.socket);
}

void ConnectionScheduler::shutdown() {
    std::deque<PendingConnection> dropped;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(waiting_);
        // Taking the list out lets the joins run without mutex_, which the workers need to finish.
        // A second call finds both lists empty, so the destructor may follow an explicit shutdown.
        workers.swap(workers_);  // no worker starts once stopping
    }
    changed_.notify_all();
    for (const PendingConnection& connection : dropped) platform::close_socket(connection.socket);
    for (std::thread& worker : workers) {
        if (worker.joinable()) worker.join();
    }
}

bool ConnectionScheduler::take_next(PendingConnection& out) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (share_ != 0) {
            const auto busy = busy_.find(it->peer);
            // A peer at its share is passed over but keeps its place: with a share of 2 and two
            // workers busy for the first peer in line, the next peer's connection is taken.
            if (busy != busy_.end() && busy->second >= share_) continue;
        }
        out = std::move(*it);
        waiting_.erase(it);
        return true;
    }
    return false;
}

std::chrono::steady_clock::time_point ConnectionScheduler::take_expired(std::vector<platform::SocketHandle>& out) {
    const auto now = std::chrono::steady_clock::now();
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // Its deadline has passed and no longer counts towards the earliest one; otherwise idle
        // workers would wake at once, over and over.
        if (it->head_arrived) {
            ++it;
        } else if (it->deadline > now) {
            if (it->deadline < earliest) earliest = it->deadline;
            ++it;
        } else if (head_has_arrived(it->socket)) {
            it->head_arrived = true;
            ++it;
        } else {
            out.push_back(it->socket);
            it = waiting_.erase(it);
        }
    }
    return earliest;
}

void ConnectionScheduler::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::vector<platform::SocketHandle> expired;
        const auto next_deadline = take_expired(expired);
        if (!expired.empty()) {
            lock.unlock();
            for (const platform::SocketHandle socket : expired) platform::close_socket(socket);
            lock.lock();
            // The queue may have changed while the lock was released, so the round starts afresh.
            continue;
        }
        if (stopping_) return;
        PendingConnection connection;
        // The pool test comes first because take_next already removes the connection from the
        // queue. Each worker standing aside is also counted in serving_, so the subtraction cannot
        // wrap below zero.
        if (serving_ - standing_aside_ < pool_ && take_next(connection)) {
            ++busy_[connection.peer];
            ++serving_;
            lock.unlock();
            current_peer = &connection.peer;
            serve_(connection);
            current_peer = nullptr;
            lock.lock();
            --serving_;
            if (--busy_[connection.peer] == 0) busy_.erase(connection.peer);
            // The place this worker frees (a worker, the peer's share) is taken by itself
            // in the next round: no other worker needs waking.
            continue;
        }
        ++idle_;
        if (next_deadline == std::chrono::steady_clock::time_point::max()) {
            // No predicate is needed here or in the timed wait: after any wake-up, even a spurious
            // one, the loop checks deadlines, stopping and the queue again.
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, next_deadline);
        }
        --idle_;
    }
}

}  // namespace vantri
