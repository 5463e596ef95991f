// The system routes in their fixed order, the embedded web client's files, and the
// handlers of health, diagnostics and shutdown.
#include "http/server/http_server.h"

#include "app/services.h"
#include "core/audit.h"
#include "core/logger.h"
#include "core/migration_step.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "http/loopback.h"
#include "http/request_rules.h"
#include "http/route_helpers.h"
#include "http/standalone_access.h"
#include "http/static_asset.h"
#include "maintenance/backup_facts.h"

#include <filesystem>

namespace vantri {

namespace {

using json = nlohmann::json;

// The answer of a route whose feature is not built yet.
void not_available(const httplib::Request&, httplib::Response& res) {
    send_error(res, 501, "NOT_IMPLEMENTED", "该功能尚未提供");
}

// "no-cache" lets a browser keep its copy but makes it ask again before each use, so a new build's
// client files are picked up. The embedded bytes are copied into the response.
void send_asset(httplib::Response& res, const StaticAsset& asset) {
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(asset.data), std::string(asset.content_type));
}

// A configured directory wins; otherwise it is "backups" under the data directory, so "/srv/v"
// gives "/srv/v/backups". Health and diagnostics both use this, so they report the same place.
std::string backup_dir_text(const ServerInfo& info) {
    if (!info.backup_dir.empty()) return info.backup_dir;
    return (std::filesystem::path(info.data_dir) / "backups").string();
}

// Worked out anew for each health request from the backup directory and the database; nothing is
// cached here.
json backup_json(const ServerInfo& info, Db& db) {
    const std::filesystem::path dir = backup_dir_text(info);
    const BackupStatus status = backup_summary(dir);
    json backup = json::object();
    backup["backup_dir_is_custom"] = info.backup_dir_is_custom;
    // An empty time means no such backup is known and becomes null, so a client tests one value
    // instead of three empty fields. Success and failure are decided separately; both may be
    // present.
    backup["last_success"] = status.last_success_at.empty()
                                 ? json(nullptr)
                                 : json{{"at", status.last_success_at},
                                        {"file", status.last_success_file},
                                        {"bytes", status.last_success_bytes}};
    backup["last_failure"] = status.last_failure_at.empty()
                                 ? json(nullptr)
                                 : json{{"at", status.last_failure_at}, {"reason", status.last_failure_reason}};
    backup["schema_version"] = status.schema_version;
    backup["count"] = status.file_count;
    // These two are constants of the answer, not read from a setting; a change of the retention
    // elsewhere has to be repeated here.
    backup["daily_keep"] = 30;
    backup["monthly_keep"] = 1;
    backup["due"] = daily_backup_due(dir);
    backup["database_writable"] = database_writable(db);
    return backup;
}

// "Nov 18 2026" from the compiler's "Nov 18 2026" or "Nov  8 2026".
std::string build_date() {
    // The compiler pads a one-digit day with a space: in "Nov  8 2026" index 3 is the separator
    // and index 4 the padding, which is erased to give "Nov 8 2026". In "Nov 18 2026" index 4 is
    // '1' and nothing changes.
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') date.erase(4, 1);
    return date;
}

json build_json() {
    // Date and time are those of compiling this source file, so an incremental build that leaves
    // it alone keeps the old ones. "standard" is the number as text, such as "201703" for C++17.
    return json{{"compiler", std::string("g++ ") + __VERSION__},
                {"date", build_date()},
                {"time", __TIME__},
                {"standard", std::to_string(__cplusplus)},
                {"profile", "release"}};
}

// Gives 0 for an empty path, a missing file or any other error. The error_code overload keeps
// file_size from throwing, and ec must be tested because on failure the size returned is the
// largest value, not 0.
std::uint64_t file_bytes(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

}  // namespace

void HttpServer::register_system_routes() {
    // Turns a member function into the callable the library stores. `this` and the method pointer
    // are captured by value because the callable outlives this function; `this` stays valid since
    // the object owns the server and is never moved.
    auto bind_handler = [this](void (HttpServer::*method)(const httplib::Request&, httplib::Response&)) {
        return [this, method](const httplib::Request& req, httplib::Response& res) { (this->*method)(req, res); };
    };
    httplib::Server& s = *server;
    s.Get("/api/health", bind_handler(&HttpServer::handle_health));
    s.Get("/api/update/check", not_available);
    s.Get("/api/update/status", guard("setting.read", not_available));
    s.Post("/api/update/download", guard("setting.write", not_available));
    s.Post("/api/update/download/cancel", guard("setting.write", not_available));
    s.Post("/api/update/install", guard("setting.write", not_available));
    s.Get("/api/restore/backups", guard("setting.read", not_available));
    s.Post("/api/restore/precheck", guard("setting.read", not_available));
    s.Post("/api/restore/apply", guard("setting.write", not_available));
    s.Get("/api/restore/result", guard("setting.read", not_available));
    s.Post("/api/restore/result/clear", guard("setting.write", not_available));
    s.Get("/api/diagnostics", bind_handler(&HttpServer::handle_diagnostics));
    s.Get("/api/me", not_available);
    s.Post("/api/session", bind_handler(&HttpServer::handle_session));
    s.Post("/api/local/password", not_available);
    s.Post("/api/local/password/skip", not_available);
    s.Post("/api/local/remember", not_available);
    s.Get("/api/local/remember/setting", guard("setting.write", not_available));
    s.Put("/api/local/remember/setting", guard("setting.write", not_available));
    s.Post("/api/local/remember/clear", guard("setting.write", not_available));
    s.Post("/api/login", not_available);
    s.Post("/api/password/change", not_available);
    s.Post("/api/session/logout", not_available);
    s.Post("/api/system/shutdown", bind_handler(&HttpServer::handle_shutdown));
}

// Must run after all other GET routes: the last pattern here also matches paths such as
// "/api/health" and would answer them first.
void HttpServer::register_static_routes() {
    httplib::Server& s = *server;
    // Needs its own route ahead of the general pattern, which would answer a missing icon with 404
    // instead of an empty 204.
    s.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
        StaticAsset asset;
        if (find_static_asset("/favicon.ico", asset)) {
            send_asset(res, asset);
        } else {
            res.status = 204;
        }
    });
    // The general pattern wants at least one character after the slash, so "/" has to be mapped to
    // the index page here.
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        StaticAsset asset;
        if (find_static_asset("/index.html", asset)) {
            send_asset(res, asset);
        } else {
            send_error(res, 503, "NO_WEB_ASSET", "未内嵌前端资源（开发态请使用 dev server）");
        }
    });
    s.Get(R"(/([A-Za-z0-9_.\-/]+))", [](const httplib::Request& req, httplib::Response& res) {
        StaticAsset asset;
        // The path comes without its query string, so "/app.js?v=2" is looked up as "/app.js". The
        // lookup goes to the embedded assets, not to the disk.
        if (find_static_asset(req.path, asset)) {
            send_asset(res, asset);
        } else {
            res.status = 404;
            res.set_content("Not Found", "text/plain; charset=utf-8");
        }
    });
}

// "status" is a constant; trouble with backups or a database that can't be written shows in the
// "backup" part instead. A database read that throws gives no health body at all.
void HttpServer::handle_health(const httplib::Request&, httplib::Response& res) {
    Db& db = *services.db;
    json body = json::object();
    body["status"] = "ok";
    body["app"] = info.product_name;
    body["version"] = info.version;
    body["min_supported_version"] = info.min_supported_version.empty() ? json(nullptr) : json(info.min_supported_version);
    body["mode"] = info.mode;
    body["api_version"] = kApiVersion;
    body["schema_version"] = db.schema_version();
    body["embedded_resources"] = static_asset_count();
    body["data_dir_warning"] = info.data_dir_warning;
    // Read once and combined with the mode below, so all three fields come from the same read; the
    // two helper methods would each read again. "remember_enabled" is reported as stored in either
    // mode.
    const LocalGateFacts gate = local_gate();
    body["local_gate"] = json{{"password_required", standalone() && gate.password_required()},
                              {"prompt_set_password", standalone() && gate.prompt_pending()},
                              {"remember_enabled", gate.remember_enabled}};
    body["backup"] = backup_json(info, db);
    send_json(res, body);
}

std::string HttpServer::listen_text() const {
    const std::string host = standalone() || info.listen.empty() ? std::string("127.0.0.1") : info.listen;
    return host + ":" + std::to_string(bound_port);
}

void HttpServer::handle_diagnostics(const httplib::Request&, httplib::Response& res) {
    Db& db = *services.db;
    const RequestContext& ctx = request_context();
    json body = json::object();
    body["app"] = info.product_name;
    body["version"] = info.version;
    body["mode"] = info.mode;
    body["schema_version"] = db.schema_version();
    // Counts the migration steps built into the program, while "schema_version" comes from the
    // database handle.
    body["migrations"] = migration_list().size();
    body["build"] = build_json();
    body["data_dir"] = info.data_dir;
    body["database_path"] = info.database_path;
    body["backup_dir"] = backup_dir_text(info);
    // The size of the main database file alone; a write-ahead log beside it is not counted.
    body["database_bytes"] = file_bytes(info.database_path);
    body["listen"] = listen_text();
    body["user"] = ctx.actor;
    body["role"] = ctx.role;
    send_json(res, body);
}

// Two ways lead to a shutdown: an administrator's session, or the shutdown token in the request
// header. Both need a loopback client, and the way taken goes into the audit row.
void HttpServer::handle_shutdown(const httplib::Request& req, httplib::Response& res) {
    const RequestContext& ctx = request_context();
    // Comes before the token test, so a request from another machine never reaches `consume`.
    if (!is_loopback_address(ctx.client_ip)) {
        send_error(res, 403, "FORBIDDEN", "仅允许本机访问");
        return;
    }
    std::string way;
    // Tried before the token, so an administrator's request does not consume it even if the header
    // is present.
    if (ctx.role == "admin" && role_has_permission(ctx.role, "setting.write")) {
        way = "session";
    } else if (shutdown_token.consume(req.get_header_value("X-Vantri-Shutdown-Token"))) {
        // An empty role means nobody is signed in: that gets 401 below, while a signed-in user
        // without the right gets 403 here.
        way = "token";
    } else if (!ctx.role.empty()) {
        send_error(res, 403, "FORBIDDEN", "仅管理员可关闭服务");
        return;
    } else {
        send_error(res, 401, "UNAUTHORIZED", "未登录或会话已过期");
        return;
    }
    // A failed audit write is logged and swallowed, so a full or locked database cannot keep the
    // server from being shut down.
    try {
        services.db->write([&](sqlite3* conn) {
            audit(conn, "shutdown", "system", 0, "", "来源=" + way + " 客户端=" + ctx.client_ip);
        });
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, std::string("关闭审计写入失败: ") + e.what());
    }
    // The wait runs on another thread, so this returns at once and the answer is still sent; the
    // 100 ms have to cover writing it out.
    schedule_stop(std::chrono::milliseconds(100));
    send_json(res, json{{"status", "stopping"}});
}

}  // namespace vantri
