// HttpServer: the server's whole HTTP side. It owns the HTTP library's server with its
// limits and handlers (request gate, exception answer, export audit, access log), the
// route table in its fixed order (system routes, every subsystem's registrar, then the
// embedded web client's files) and the state the system routes share: launch token,
// sessions, login throttle, shutdown token, maintenance and shutdown flags, update
// download and update-check state.
//
// Life: constructed (routes registered, nothing listening) -> bind -> start (listener
// thread running, `is_running` true) -> stopped by `stop` from the owning thread, or
// from inside by a shutdown, restore or install request, which closes the listening
// socket after a short delay so the answer goes out first -> destroyed. Every thread it
// starts is joined before it is destroyed. Not copied or moved.
#pragma once

#include "core/server_info.h"
#include "http/login_throttle.h"
#include "http/session_store.h"
#include "http/shutdown_token.h"
#include "http/standalone_access.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vantri {

struct Services;

class HttpServer {
public:
    // Registers every route; binds nothing. Writes the shutdown token file when the data
    // directory is known.
    HttpServer(Services& services, ServerInfo info, std::string launch_token);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0: a port the system chooses) and returns the bound port.
    // AppError "BIND_FAILED" "无法监听 host:port" (the requested port) when refused; a
    // port that another socket holds is refused.
    int bind(const std::string& host, int port);

    // Starts the listener (and, in network mode with automatic checks and a manifest,
    // the update-check thread); returns at once. Once, after bind.
    void start();

    // Stops listening, wakes and joins every thread. From the owning thread only.
    void stop();

    // True from start until the accept loop has ended.
    bool is_running() const { return running.load(); }
    int port() const { return bound_port; }

private:
    friend class HttpServerTestAccess;

    // The handlers of every request, in the order they run (request_pipeline.cpp).
    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res);
    void answer_exception(httplib::Response& res, std::exception_ptr error);
    void audit_export(const httplib::Request& req, const httplib::Response& res);
    void log_access(const httplib::Request& req, const httplib::Response& res);

    void register_system_routes();
    void register_static_routes();

    // System routes (system_routes.cpp).
    void handle_health(const httplib::Request& req, httplib::Response& res);
    void handle_diagnostics(const httplib::Request& req, httplib::Response& res);
    void handle_shutdown(const httplib::Request& req, httplib::Response& res);

    // Standalone access (standalone_routes.cpp).
    void handle_session(const httplib::Request& req, httplib::Response& res);
    LocalGateFacts local_gate() const;
    bool local_password_required() const;
    bool local_password_prompt_pending() const;
    void save_local_password_choice(bool enabled);
    bool standalone() const { return info.mode == "local"; }

    // Closes the listening socket `delay` from now on a thread of its own, unless a stop
    // was already scheduled; the answer of the calling request goes out first.
    void schedule_stop(std::chrono::milliseconds delay);
    void stop_listening();
    void auto_check_loop();
    std::string listen_text() const;

    Services& services;
    ServerInfo info;
    std::string launch_token;
    std::chrono::steady_clock::time_point launch_deadline;
    std::mutex launch_mutex;
    bool launch_token_used = false;
    SessionStore sessions;
    LoginThrottle login_throttle;
    ShutdownToken shutdown_token;
    std::atomic<bool> shutdown_requested{false};
    std::mutex stop_mutex;  // guards stop_thread and stopping
    bool stopping = false;
    std::thread stop_thread;
    std::atomic<bool> maintenance{false};
    std::mutex download_mutex;
    std::condition_variable download_cv;
    std::thread download_thread;
    std::string download_state = "idle";
    std::string download_code;
    std::string download_message;
    std::string download_file;
    std::uint64_t download_bytes = 0;
    std::string download_at;
    std::atomic<bool> download_cancel{false};
    std::mutex auto_check_mutex;
    std::condition_variable auto_check_cv;
    std::thread auto_check_thread;
    std::atomic<bool> auto_check_stop{false};
    std::unique_ptr<httplib::Server> server;
    std::thread listener_thread;
    std::atomic<bool> running{false};
    int bound_port = 0;
};

}  // namespace vantri
