// BoundedServer: the HTTP library's server with its connections served under our own
// bounds. The library still accepts, parses, routes and answers; but every accepted
// connection goes to a ConnectionScheduler instead of the library's pool, and is read
// through a DeadlineStream: the request's line, headers and body must all arrive before
// one deadline, and (when a share is set) one peer address holds at most that many
// workers at once. Every connection carries one request and is closed after its answer.
// The library's own answer compression is off (answer_encoding.h encodes answers).
//
// Configure and register routes as on httplib::Server, bind with `bind_listener` (the
// listening socket reuses its address at once, is not inherited by child programs and
// queues as many waiting connections as the system allows), then listen as usual;
// `stop` ends the accept loop, after which the requests being served finish and the
// workers are joined before `listen_after_bind` returns. Once no connection has been
// served for `return_memory_after`, the heap's free memory goes back to the system
// (IdleMemoryReturn). Not copied or moved.
#pragma once

#include "http/connection_scheduler.h"
#include "http/idle_memory_return.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// This class overrides the library's private process_and_close_socket, calls its
// protected process_request with a stream and task queue of its own, and leans on the
// order in which the library's accept loop calls them. Those are inner workings a new library
// version may change: when this fails, review bounded_server.* against the new version
// before widening the check.
static_assert(std::string_view(CPPHTTPLIB_VERSION).starts_with("0.11."),
              "bounded_server.* follows cpp-httplib 0.11's inner workings; review it for this version");

namespace vantri {

struct ConnectionLimits {
    std::chrono::milliseconds request_deadline{15'000};  // line, headers and body
    std::chrono::milliseconds write_timeout{15'000};     // each write of the answer
    std::size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT;
    std::size_t per_peer_share = 0;  // 0: none
    std::chrono::milliseconds return_memory_after{5'000};
    // Runs on the worker before each connection is served (clears per-request state).
    std::function<void()> before_serving;
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits);
    BoundedServer(const BoundedServer&) = delete;
    BoundedServer& operator=(const BoundedServer&) = delete;

    // Binds host:port (port 0: one the system chooses) and returns the bound port; 0 or less
    // when the address cannot be bound.
    int bind_listener(const std::string& host, int port);

private:
    // Called by the library's accept loop, on its thread, for each accepted socket.
    bool process_and_close_socket(socket_t sock) override;
    void serve(const PendingConnection& connection);

    const ConnectionLimits limits_;
    IdleMemoryReturn idle_memory_;
    socket_t listen_socket_ = -1;
    ConnectionScheduler* scheduler_ = nullptr;  // the one of the running accept loop
};

}  // namespace vantri
