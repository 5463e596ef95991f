// ConnectionScheduler: the worker pool that serves accepted connections. Connections wait
// in arrival order; a free worker takes the oldest one whose peer address is below its
// share of the workers (when a share is set), so one peer can never hold every worker and
// its surplus connections never stand in front of other peers' work. A connection still
// waiting when its deadline passes is closed unserved, unless its request's head has
// arrived whole: that one waits on for a worker.
//
// A worker that has to wait on other requests' work rather than on its own client (a
// password slot, a name's lock) stands aside for that time (`StandAside`): the scheduler
// then lets one more worker take connections, and the worker's place in its peer's share
// is free meanwhile, so a burst of such requests cannot keep a plain request, not even
// one of the same peer, waiting for a worker (a connection arriving while every thread
// serves, some of them standing aside, gets a new worker). Whoever stands aside bounds how many do
// (password checks: password_work_limit.h). At most kMaxWorkers threads exist.
//
// `submit` is called from the accepting thread and never blocks. `serve` runs on a worker
// and owns the socket from then on (it must close it); it must not throw. `shutdown`
// closes the waiting connections, lets the ones being served finish and joins the
// workers; the destructor does the same.
#pragma once

#include "platform/stream_socket.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantri {

struct PendingConnection {
    platform::SocketHandle socket;
    std::string peer;  // the peer's address; connections of one address share its quota
    std::chrono::steady_clock::time_point deadline;
    bool head_arrived = false;  // seen whole while waiting past the deadline
    int peer_port = 0;
};

class ConnectionScheduler {
public:
    using Serve = std::function<void(const PendingConnection&)>;

    static constexpr std::size_t kMaxWorkers = 128;

    // `per_peer_share` 0: no share, any peer may use every worker.
    ConnectionScheduler(std::size_t workers, std::size_t per_peer_share, Serve serve);
    ~ConnectionScheduler();
    ConnectionScheduler(const ConnectionScheduler&) = delete;
    ConnectionScheduler& operator=(const ConnectionScheduler&) = delete;

    void submit(PendingConnection connection);
    void shutdown();

private:
    friend class StandAside;

    void work();
    void start_worker();  // with mutex_ held
    void stand_aside(const std::string& peer);
    void step_back_in(const std::string& peer);
    // The oldest waiting connection whose peer may take a worker now; removed from
    // `waiting_`. False when there is none.
    bool take_next(PendingConnection& out);
    // Moves the waiting connections past their deadline into `out` (closed by the caller
    // outside the lock); returns the earliest deadline left, or max() when none waits.
    std::chrono::steady_clock::time_point take_expired(std::vector<platform::SocketHandle>& out);

    const std::size_t share_;
    const Serve serve_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PendingConnection> waiting_;
    std::map<std::string, std::size_t> busy_;  // workers serving each peer
    const std::size_t pool_;      // workers that take connections while none stands aside
    std::size_t serving_ = 0;     // workers serving a connection
    std::size_t standing_aside_ = 0;
    std::size_t idle_ = 0;        // workers waiting for a connection
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// For its lifetime the calling worker stands aside (nothing on a thread that is no
// scheduler's worker, nor inside another StandAside of the same thread). Made around a
// wait, or around work whose concurrency is bounded elsewhere (an Argon2 computation in
// its slot).
class StandAside {
public:
    StandAside();
    ~StandAside();
    StandAside(const StandAside&) = delete;
    StandAside& operator=(const StandAside&) = delete;

private:
    ConnectionScheduler* scheduler_;
};

}  // namespace vantri
