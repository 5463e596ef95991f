#include "http/bounded_server.h"

#include "http/answer_encoding.h"
#include "http/deadline_stream.h"
#include "platform/listen_socket.h"

#include <memory>
#include <string>

namespace vantri {

namespace {

// The library hands each accepted socket to its task queue. This queue runs the hand-off
// at once on the accepting thread (it only files the socket with the scheduler) and owns
// the scheduler for the life of the accept loop: the library shuts the queue down when
// the loop ends, which drains the scheduler.
class SchedulerQueue : public httplib::TaskQueue {
public:
    SchedulerQueue(const ConnectionLimits& limits, ConnectionScheduler::Serve serve)
        : scheduler_(limits.workers, limits.per_peer_share, std::move(serve)) {}

    void enqueue(std::function<void()> hand_off) override { hand_off(); }
    void shutdown() override { scheduler_.shutdown(); }

    ConnectionScheduler& scheduler() { return scheduler_; }

private:
    ConnectionScheduler scheduler_;
};

// The library would compress text answers by itself, again over an answer already
// encoded; the header it decides by is kept where only answer_encoding reads it.
void withhold_accept_encoding(httplib::Request& req) {
    std::string accepted;
    const auto range = req.headers.equal_range("Accept-Encoding");
    for (auto it = range.first; it != range.second; ++it) accepted += (accepted.empty() ? "" : ", ") + it->second;
    req.headers.erase("Accept-Encoding");
    req.headers.erase(kAcceptedEncodingsHeader);
    if (!accepted.empty()) req.headers.emplace(kAcceptedEncodingsHeader, accepted);
}

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits)
    : limits_(std::move(limits)), idle_memory_(limits_.return_memory_after) {
    set_keep_alive_max_count(1);
    // The library's default options also set SO_REUSEPORT, which would let a second
    // server share a taken port instead of failing to bind.
    set_socket_options([this](socket_t socket) {
        platform::set_listen_socket_options(socket);
        listen_socket_ = socket;
    });
    new_task_queue = [this]() -> httplib::TaskQueue* {
        auto* queue = new SchedulerQueue(limits_, [this](const PendingConnection& c) { serve(c); });
        scheduler_ = &queue->scheduler();
        return queue;
    };
}

int BoundedServer::bind_listener(const std::string& host, int port) {
    const int bound = port != 0 ? (bind_to_port(host, port) ? port : 0) : bind_to_any_port(host);
    if (bound > 0) platform::widen_listen_backlog(listen_socket_);
    return bound;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    PendingConnection connection{sock, std::string(), std::chrono::steady_clock::now() + limits_.request_deadline};
    platform::socket_address(sock, true, connection.peer, connection.peer_port);
    scheduler_->submit(std::move(connection));
    return true;
}

void BoundedServer::serve(const PendingConnection& connection) {
    idle_memory_.begin();
    try {
        if (limits_.before_serving) limits_.before_serving();
        DeadlineStream stream(connection, limits_.write_timeout);
        bool connection_closed = false;
        process_request(stream, true, connection_closed, withhold_accept_encoding);
        stream.flush();
    } catch (...) {
        // The library answers handler exceptions itself; anything reaching here only
        // loses this connection.
    }
    platform::close_socket(connection.socket);
    idle_memory_.end();
}

}  // namespace vantri
