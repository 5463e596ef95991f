#include "http/http_server.h"

#include "core/app_error.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/token.h"
#include "http/answer_encoding.h"
#include "http/database_identity.h"
#include "http/journal_key.h"
#include "http/request_rules.h"
#include "http/request_scope.h"
#include "http/route_helpers.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace vantri {

namespace {

// Each request's line, headers and body must arrive within this time of its connection
// (uploads get more, see the gate), and each write of its answer may wait as long.
constexpr std::chrono::milliseconds kRequestTime{15'000};

ConnectionLimits connection_limits(bool network_mode) {
    ConnectionLimits limits;
    limits.request_deadline = kRequestTime;
    limits.write_timeout = kRequestTime;
    // On the LAN one peer may hold at most half the workers; standalone, every client is
    // this machine.
    limits.per_peer_share = network_mode ? std::max<std::size_t>(1, limits.workers / 2) : 0;
    // A worker starts each connection from an empty request context, so whatever the
    // library answers before the gate runs (a malformed request line, an oversized body)
    // is never logged under an earlier request's trace id.
    limits.before_serving = [] { begin_request_context("", ""); };
    return limits;
}

}  // namespace

HttpServer::HttpServer(Db& db, SettingService& settings, MaintenanceSeam& maintenance, ServerInfo info,
                       std::string launch_token, HttpClocks clocks)
    : db_(db),
      settings_(settings),
      maintenance_(maintenance),
      info_(std::move(info)),
      clocks_(std::move(clocks)),
      launch_token_(std::move(launch_token), clocks_.steady),
      sessions_(db, clocks_.wall),
      journal_key_(info_.data_dir.empty() ? fresh_journal_key() : request_journal_key(path_from_utf8(info_.data_dir))),
      database_id_(database_identity(path_from_utf8(info_.data_dir), journal_key_)),
      start_id_(random_hex(8)),
      journal_(db, journal_key_, clocks_.wall),
      journal_pruner_(db, clocks_),
      server_(std::make_unique<BoundedServer>(connection_limits(info_.mode == "server"))) {
    if (!info_.data_dir.empty()) {
        const std::filesystem::path file = path_from_utf8(info_.data_dir) / ".shutdown-token";
        if (shutdown_token_.write_file(file)) {
            log_message(LogLevel::INFO, "关闭令牌已写入 " + path_to_utf8(file));
        } else {
            log_message(LogLevel::WARN, "关闭令牌写入失败，本次仅管理员会话可触发关闭: " + path_to_utf8(file));
        }
    }

    server_->set_payload_max_length(kMaxUploadBytes);

    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) { log_access(req, res); });
    server_->set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            audit_export(req, res);
            compress_large_answer(req, res);
        });
    server_->set_exception_handler([this](const httplib::Request& req, httplib::Response& res,
                                          std::exception_ptr error) { answer_exception(req, res, error); });
    server_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return gate(req, res); });
}

HttpServer::~HttpServer() { stop(); }

namespace {

// An upload reads its body itself: the library would refuse one sent as a form
// (application/x-www-form-urlencoded, what curl --data-binary sends unless told otherwise)
// beyond 8 KiB with a bare 413 before any handler ran. The body is taken as it comes,
// whatever its declared type, within the server's upload limit; a multipart form is read
// and left aside, so the upload reads as empty.
httplib::Server::HandlerWithContentReader upload_handler(Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& read) {
        httplib::Request whole = req;
        const bool read_all =
            req.is_multipart_form_data()
                ? read([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; })
                : read([&](const char* data, std::size_t length) {
                      whole.body.append(data, length);
                      return true;
                  });
        if (!read_all) {
            if (res.status == 413) throw AppError("PAYLOAD_TOO_LARGE", upload_too_large_message());
            throw AppError("IMPORT_INVALID", "上传的文件没有完整收到，请重试");
        }
        handler(whole, res);
    };
}

}  // namespace

void HttpServer::add_routes(const RouteList& routes) {
    for (const Route& route : routes) {
        Handler handler = route.permission.empty() ? route.handler : guard(route.permission, route.handler);
        if (route.method != Method::Get) {
            handler = journal_.journaled(route.method, route.pattern, std::move(handler), route.repeat,
                                         [this](const httplib::Request& req, httplib::Response& res,
                                                std::exception_ptr error) { answer_exception(req, res, error); });
        }
        if (route.method == Method::Post && is_import_path(route.pattern)) {
            server_->Post(route.pattern, upload_handler(std::move(handler)));
            routes_.push_back(route);
            continue;
        }
        switch (route.method) {
            case Method::Get: server_->Get(route.pattern, std::move(handler)); break;
            case Method::Post: server_->Post(route.pattern, std::move(handler)); break;
            case Method::Put: server_->Put(route.pattern, std::move(handler)); break;
            case Method::Delete: server_->Delete(route.pattern, std::move(handler)); break;
        }
        routes_.push_back(route);
    }
}

int HttpServer::bind(const std::string& host, int port) {
    const int result = server_->bind_listener(host, port);
    if (result <= 0) throw AppError("BIND_FAILED", "无法监听 " + host + ":" + std::to_string(port));
    bound_port_ = result;
    return result;
}

void HttpServer::start() {
    journal_pruner_.start();
    running_ = true;
    listener_thread_ = std::thread([this] {
        server_->listen_after_bind();
        running_ = false;
    });
}

void HttpServer::schedule_stop(std::chrono::milliseconds delay) {
    if (shutdown_requested_.exchange(true)) return;
    {
        std::lock_guard lock(stop_mutex_);
        if (!stopping_) {  // else the owner is already stopping everything
            stop_thread_ = std::thread([this, deadline = std::chrono::steady_clock::now() + delay] {
                std::this_thread::sleep_until(deadline);
                stop_listening();
            });
        }
    }
    if (stop_hook_) stop_hook_();
}

void HttpServer::stop_listening() {
    // The library ignores a stop until its accept loop has begun; a listener that was
    // just started is given that moment.
    while (running_.load() && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
}

void HttpServer::stop() {
    journal_pruner_.stop();
    std::thread delayed;
    {
        std::lock_guard lock(stop_mutex_);
        stopping_ = true;
        delayed = std::move(stop_thread_);
    }
    if (delayed.joinable()) delayed.join();
    if (listener_thread_.joinable()) {
        if (running_.load()) stop_listening();
        listener_thread_.join();
    }
}

}  // namespace vantri
