// The four handlers every request passes: the gate before routing, the answer to an
// escaping exception, the export audit after routing and the access-log line.
#include "http/http_server.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/disk_full.h"
#include "core/logger.h"
#include "core/request_context.h"
#include "core/settings.h"
#include "core/token.h"
#include "http/access_log.h"
#include "http/cookie.h"
#include "http/deadline_stream.h"
#include "http/export_audit.h"
#include "http/loopback.h"
#include "http/maintenance_seam.h"
#include "http/request_rules.h"
#include "http/request_scope.h"
#include "http/route_helpers.h"

#include <optional>

namespace vantri {

namespace {

using Outcome = httplib::Server::HandlerResponse;

Outcome refuse(httplib::Response& res, std::string_view code, std::string_view message) {
    send_error(res, code, message);
    return Outcome::Handled;
}

// A body the library would read without bound: chunked (its size limit does not apply)
// or, for a method that carries one, without a declared length (read until the peer
// closes). Browsers and the web client always declare the length.
bool body_length_unknown(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    const bool carries_body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    return carries_body && !req.has_header("Content-Length");
}

}  // namespace

Outcome HttpServer::gate(const httplib::Request& req, httplib::Response& res) {
    begin_request_context(random_hex(8), req.remote_addr);
    RequestContext& ctx = request_context();
    // Whatever the answer, it names the database and the start that gave it.
    res.set_header("X-Vantri-Database", database_id_);
    res.set_header("X-Vantri-Start", start_id_);

    const std::string token = read_cookie(req, "sid");
    std::optional<Session> session;
    if (!token.empty()) {
        const SessionPolicy policy = settings_.session_policy();
        bool renewed = false;
        try {
            session = sessions_.get(token, policy.idle_minutes, policy.absolute_hours, &renewed);
        } catch (const AppError& e) {
            // No session can be read: nobody reaches the restore wizard.
            if (e.code == "DB_CORRUPT") db_.damage().note_wizard_lost("会话");
            throw;
        }
        if (renewed) res.set_header("Set-Cookie", session_cookie(req, token, SessionStore::idle_life_seconds(policy.idle_minutes)));
    }
    if (session) {
        ctx.actor = session->username;
        ctx.role = session->role;
        ctx.csrf = session->csrf;
        ctx.user_id = session->user_id;
        ctx.must_change_password = session->must_change_password;
    }

    if (standalone() && req.get_header_value("Host") != "127.0.0.1:" + std::to_string(bound_port_)) {
        return refuse(res, "FORBIDDEN", "仅允许本机访问");
    }
    if (body_length_unknown(req)) return refuse(res, "LENGTH_REQUIRED", "请求必须带 Content-Length");
    if (!req.path.starts_with("/api/")) return Outcome::Unhandled;

    if (req.path != "/api/health") {
        const std::string version = req.get_header_value("X-API-Version");
        if (!api_version_accepted(version)) {
            return refuse(res, "API_VERSION_UNSUPPORTED",
                          "客户端 API 版本不兼容：服务端 " + std::to_string(kApiVersion) + "，客户端 " + version);
        }
    }
    const bool write = is_write_method(req.method);
    if (write && maintenance_.writes_paused() && !allowed_while_paused(req.method, req.path)) {
        return refuse(res, "MAINTENANCE_MODE",
                      maintenance_step_text(maintenance_.holder()) + "，写操作已暂停，请稍后重试");
    }
    if (write && db_.damage().found() && !allowed_while_damaged(req.method, req.path)) {
        // A damaged file refuses every request at once: the service is unavailable.
        send_error(res, 503, "DB_CORRUPT", damage_refusal());
        return Outcome::Handled;
    }
    const std::string length = req.get_header_value("Content-Length");
    if (is_import_path(req.path)) {
        // The gate runs before the body is read: an upload over the limit is refused with
        // a message the page can show; a smaller one gets time for its size.
        if (!length.empty()) {
            const std::uint64_t declared = declared_body_length(length);
            if (declared > kMaxUploadBytes) return refuse(res, "PAYLOAD_TOO_LARGE", upload_too_large_message());
            extend_request_deadline(upload_time_allowance(declared));
        }
    } else if (!length.empty() && declared_body_length(length) > kMaxJsonBodyBytes) {
        return refuse(res, "PAYLOAD_TOO_LARGE", "请求体超过 1MB 上限");
    }
    if (is_open_endpoint(req.method, req.path)) return Outcome::Unhandled;

    if (req.method == "POST" && req.path == "/api/system/shutdown") {
        if (!is_loopback_address(ctx.client_ip)) return refuse(res, "FORBIDDEN", "仅允许本机访问");
        if (!session) {
            if (!req.get_header_value("X-Vantri-Shutdown-Token").empty()) return Outcome::Unhandled;
            return refuse(res, "UNAUTHORIZED", "未登录或会话已过期");
        }
    }
    if (!session) return refuse(res, "UNAUTHORIZED", "未登录或会话已过期");
    if (write && !constant_time_equals(req.get_header_value("X-CSRF-Token"), session->csrf)) {
        return refuse(res, "CSRF_INVALID", "请求缺少有效的 CSRF 令牌");
    }
    if (session->must_change_password && !allowed_during_password_change(req.path)) {
        return refuse(res, "MUST_CHANGE_PASSWORD", "请先修改口令后再使用其他功能");
    }
    return Outcome::Unhandled;
}

void HttpServer::answer_exception(const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    std::string cause;
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        const bool damaged = e.code == "DB_CORRUPT" && e.what() == kDatabaseDamagedMessage;
        // A sign-in that meets the damage leaves nobody a way to the restore wizard.
        if (damaged && is_sign_in_path(req.method, req.path)) db_.damage().note_wizard_lost("登录所需的数据");
        const AppError answered = damaged ? AppError("DB_CORRUPT", damage_refusal()) : e;
        send_app_error(res, answered, req.path);
        cause = std::string(answered.code) + " " + answered.what();
    } catch (const std::exception& e) {
        if (const auto full = disk_full_of(e)) {
            send_app_error(res, *full);
            return;
        }
        send_internal_error(res, e);
        cause = e.what();
    } catch (...) {
        send_error(res, "INTERNAL", "服务器内部错误");
        cause = "未知异常";
    }
    // The answer names no more than the cause; the log keeps it with the request.
    if (res.status == 500) {
        log_error(internal_error_log_line(req.method, req.path, request_context().trace_id, cause));
    }
}

std::string HttpServer::damage_refusal() const {
    return db_.damage().refusal(info_.data_dir, info_.backup_dir);
}

void HttpServer::audit_export(const httplib::Request& req, const httplib::Response& res) {
    if (res.status != 200 || !is_export_request(req) || db_.damage().found()) return;
    try {
        const std::string detail = export_audit_detail(req.params);
        db_.write([&](sqlite3* conn) { audit(conn, "export", "report", 0, req.path, detail); });
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, std::string("导出审计写入失败: ") + e.what());
    }
}

void HttpServer::log_access(const httplib::Request& req, const httplib::Response& res) {
    RequestContext& ctx = request_context();
    log_message(LogLevel::INFO, access_log_line(req.method, req.path, res.status, ctx.trace_id));
    ctx.trace_id.clear();
}

}  // namespace vantri
