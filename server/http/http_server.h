// HttpServer: the listener of the server's HTTP side. It owns the HTTP library's server
// with its limits (one request per connection, its line, headers and body within 15 s of
// the connection, in network mode at most half the workers for one peer address) and the
// handlers every request passes (request gate, exception answer,
// export audit, access log), the route table, and the state the system and sign-in routes
// share: sessions, login throttle, launch token and shutdown token. It describes no route
// itself: its owner adds the subsystems' route lists (route_list.h), in their fixed order,
// before `start`.
//
// Life: constructed (nothing registered, nothing listening) -> routes registered -> bind
// -> start (listener thread running, `is_running` true) -> stopped by `stop` from the
// owning thread, or from inside by `schedule_stop` (a shutdown request, a restore apply or
// an update installation that has decided to stop the server), which runs the owner's
// stop hook at once and closes the listening socket after a short delay so the answer
// goes out first -> destroyed. Every
// thread it starts is joined before it is destroyed. Not copied or moved. The Db, the
// settings and the maintenance seam outlive it.
#pragma once

#include "core/server_info.h"
#include "http/bounded_server.h"
#include "http/clocks.h"
#include "http/launch_token.h"
#include "http/login_throttle.h"
#include "http/request_journal.h"
#include "http/request_journal_pruner.h"
#include "http/route_list.h"
#include "http/session_store.h"
#include "http/shutdown_token.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vantri {

class Db;
class MaintenanceSeam;
class SettingService;

class HttpServer {
public:
    // Writes the shutdown token file when the data directory is known.
    HttpServer(Db& db, SettingService& settings, MaintenanceSeam& maintenance, ServerInfo info,
               std::string launch_token, HttpClocks clocks = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Appends `routes` to the route table, in order, each behind its permission, a write
    // route (POST, PUT, DELETE) through the request journal. Before `start` only.
    void add_routes(const RouteList& routes);
    // Every route added, in the order routing tries them (for each method, the first
    // pattern matching the whole path answers).
    const RouteList& routes() const { return routes_; }

    // Binds host:port (port 0: a port the system chooses) and returns the bound port.
    // AppError "BIND_FAILED" "无法监听 host:port" (the requested port) when refused; a
    // port that another socket holds is refused.
    int bind(const std::string& host, int port);

    // Starts the listener; returns at once. Once, after bind.
    void start();

    // Stops listening, wakes and joins every thread. From the owning thread only.
    void stop();

    // What the owner does the moment a route commits to stopping the server (end the
    // work that would hold the stop up); runs on the request's worker thread, once, at the
    // first schedule_stop. Before `start` only.
    void set_stop_hook(std::function<void()> hook) { stop_hook_ = std::move(hook); }

    // Runs the stop hook and closes the listening socket `delay` from now on a thread of
    // its own, unless a stop was already scheduled; the answer of the calling request goes
    // out first. Only once the stop is certain: nothing it starts is taken back.
    void schedule_stop(std::chrono::milliseconds delay);

    // True from start until the accept loop has ended.
    bool is_running() const { return running_.load(); }
    int port() const { return bound_port_; }

    const ServerInfo& info() const { return info_; }
    bool standalone() const { return info_.mode == "local"; }
    // What a refusal for a damaged database file says (core/db/database_damage.h).
    std::string damage_refusal() const;
    const HttpClocks& clocks() const { return clocks_; }
    SessionStore& sessions() { return sessions_; }
    LoginThrottle& login_throttle() { return login_throttle_; }
    LaunchToken& launch_token() { return launch_token_; }
    ShutdownToken& shutdown_token() { return shutdown_token_; }
    RequestJournal& journal() { return journal_; }
    // The database this server serves (database_identity.h), and this start of the server:
    // random, new at every start, so a page can tell a restart (a restore is one) from the
    // answers. Every answer names both (headers X-Vantri-Database and X-Vantri-Start).
    const std::string& database_id() const { return database_id_; }
    const std::string& start_id() const { return start_id_; }

private:
    // The handlers of every request, in the order they run (request_pipeline.cpp).
    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res);
    void answer_exception(const httplib::Request& req, httplib::Response& res, std::exception_ptr error);
    void audit_export(const httplib::Request& req, const httplib::Response& res);
    void log_access(const httplib::Request& req, const httplib::Response& res);

    void stop_listening();

    Db& db_;
    SettingService& settings_;
    MaintenanceSeam& maintenance_;
    ServerInfo info_;
    HttpClocks clocks_;
    LaunchToken launch_token_;
    SessionStore sessions_;
    LoginThrottle login_throttle_;
    ShutdownToken shutdown_token_;
    std::string journal_key_;
    std::string database_id_;
    std::string start_id_;
    RequestJournal journal_;
    RequestJournalPruner journal_pruner_;
    std::function<void()> stop_hook_;
    std::atomic<bool> shutdown_requested_{false};
    std::mutex stop_mutex_;  // guards stop_thread_ and stopping_
    bool stopping_ = false;
    std::thread stop_thread_;
    std::unique_ptr<BoundedServer> server_;
    RouteList routes_;
    std::thread listener_thread_;
    std::atomic<bool> running_{false};
    int bound_port_ = 0;
};

}  // namespace vantri
