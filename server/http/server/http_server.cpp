#include "http/server/http_server.h"

#include "app/services.h"
#include "core/app_error.h"
#include "core/logger.h"
#include "http/server/request_scope.h"
#include "http/server/route_aggregate.h"
#include "platform/listen_socket.h"

#include <utility>

namespace vantri {

namespace {

constexpr std::size_t kMaxUploadBytes = 5'242'880;
constexpr time_t kTimeoutSeconds = 15;

// Every connection carries one request. Its worker starts from an empty request
// context, so whatever the library answers before the gate runs (a malformed request
// line, an oversized body) is never logged under an earlier request's trace id.
class RequestTaskQueue : public httplib::TaskQueue {
public:
    explicit RequestTaskQueue(std::size_t threads) : pool_(threads) {}

    void enqueue(std::function<void()> job) override {
        pool_.enqueue([job = std::move(job)] {
            begin_request_context("", "");
            job();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
};

}  // namespace

HttpServer::HttpServer(Services& services_, ServerInfo info_, std::string launch_token_)
    : services(services_),
      info(std::move(info_)),
      launch_token(std::move(launch_token_)),
      launch_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(600)),
      sessions(*services_.db),
      server(std::make_unique<httplib::Server>()) {
    if (!info.data_dir.empty()) {
        const std::filesystem::path file = std::filesystem::path(info.data_dir) / ".shutdown-token";
        if (shutdown_token.write_file(file)) {
            log_message(LogLevel::INFO, "关闭令牌已写入 " + file.string());
        } else {
            log_message(LogLevel::WARN, "关闭令牌写入失败，本次仅管理员会话可触发关闭: " + file.string());
        }
    }

    server->set_payload_max_length(kMaxUploadBytes);
    server->set_read_timeout(kTimeoutSeconds, 0);
    server->set_write_timeout(kTimeoutSeconds, 0);
    server->set_keep_alive_max_count(1);
    // The library's default options also set SO_REUSEPORT, which would let a second
    // server share a taken port instead of failing to bind.
    server->set_socket_options(platform::set_listen_socket_options);
    server->new_task_queue = [] { return new RequestTaskQueue(CPPHTTPLIB_THREAD_POOL_COUNT); };

    server->set_logger([this](const httplib::Request& req, const httplib::Response& res) { log_access(req, res); });
    server->set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { audit_export(req, res); });
    server->set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        answer_exception(res, error);
    });
    server->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return gate(req, res); });

    register_system_routes();
    register_all_routes(*server, services);
    register_static_routes();
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const std::string& host, int port) {
    const int result = port != 0 ? (server->bind_to_port(host, port) ? port : 0) : server->bind_to_any_port(host);
    if (result <= 0) throw AppError("BIND_FAILED", "无法监听 " + host + ":" + std::to_string(port));
    bound_port = result;
    return result;
}

void HttpServer::start() {
    running = true;
    const bool updates_configured = !info.update_manifest_file.empty() || !info.update_manifest_url.empty();
    if (info.mode == "server" && info.update_auto_check && updates_configured) {
        auto_check_thread = std::thread([this] { auto_check_loop(); });
    }
    listener_thread = std::thread([this] {
        server->listen_after_bind();
        running = false;
    });
}

void HttpServer::schedule_stop(std::chrono::milliseconds delay) {
    if (shutdown_requested.exchange(true)) return;
    std::lock_guard lock(stop_mutex);
    if (stopping) return;  // the owner is already stopping everything
    stop_thread = std::thread([this, deadline = std::chrono::steady_clock::now() + delay] {
        std::this_thread::sleep_until(deadline);
        stop_listening();
    });
}

void HttpServer::stop_listening() {
    // The library ignores a stop until its accept loop has begun; a listener that was
    // just started is given that moment.
    while (running.load() && !server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->stop();
}

void HttpServer::auto_check_loop() {
    // The update check itself arrives with the update subsystem; until then the thread
    // only waits to be told to end.
    std::unique_lock lock(auto_check_mutex);
    auto_check_cv.wait(lock, [this] { return auto_check_stop.load(); });
}

void HttpServer::stop() {
    auto_check_stop = true;
    download_cancel = true;
    {
        std::lock_guard lock(download_mutex);
    }
    download_cv.notify_all();
    {
        std::lock_guard lock(auto_check_mutex);
    }
    auto_check_cv.notify_all();

    std::thread delayed;
    {
        std::lock_guard lock(stop_mutex);
        stopping = true;
        delayed = std::move(stop_thread);
    }
    if (delayed.joinable()) delayed.join();
    if (auto_check_thread.joinable()) auto_check_thread.join();
    if (download_thread.joinable()) download_thread.join();
    if (listener_thread.joinable()) {
        if (running.load()) stop_listening();
        listener_thread.join();
    }
}

}  // namespace vantri
