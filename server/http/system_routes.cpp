// The system routes (health, diagnostics, shutdown) and the routes of the embedded web
// client's files.
#include "http/system_routes.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/migration_step.h"
#include "core/logger.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "core/text/path_text.h"
#include "http/answer_encoding.h"
#include "http/health_facts.h"
#include "http/http_server.h"
#include "http/loopback.h"
#include "http/maintenance_seam.h"
#include "http/request_rules.h"
#include "http/route_helpers.h"
#include "http/standalone_access.h"
#include "http/static_asset.h"

#include <filesystem>
#include <memory>

namespace vantri {

namespace {

using json = nlohmann::json;

// "no-cache" makes the browser ask again before each use; the entity tag lets it keep
// the copy it has when the bytes are the same (304, no body).
void send_asset(const httplib::Request& req, httplib::Response& res, const StaticAsset& asset) {
    std::string etag(1, '"');
    etag.append(asset.tag).push_back('"');
    res.set_header("Cache-Control", "no-cache");
    res.set_header("ETag", etag);
    const std::string wanted = req.get_header_value("If-None-Match");
    if (wanted == "*" || wanted.find(etag) != std::string::npos) {
        res.status = 304;
        if (!asset.gzip.empty()) res.set_header("Vary", "Accept-Encoding");
        return;
    }
    res.status = 200;
    set_encoded_body(req, res, asset.data, asset.gzip, asset.content_type);
}

std::string backup_dir_text(const ServerInfo& info) {
    if (!info.backup_dir.empty()) return info.backup_dir;
    return path_to_utf8(path_from_utf8(info.data_dir) / "backups");
}

// "Nov 18 2026" from the compiler's "Nov 18 2026" or "Nov  8 2026".
std::string build_date() {
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') date.erase(4, 1);
    return date;
}

json build_json() {
    return json{{"compiler", std::string("g++ ") + __VERSION__},
                {"date", build_date()},
                {"time", __TIME__},
                {"standard", std::to_string(__cplusplus)},
                {"profile", "release"}};
}

std::uint64_t file_bytes(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_from_utf8(path), ec);
    return ec ? 0 : size;
}

std::string listen_text(const HttpServer& http) {
    const ServerInfo& info = http.info();
    const std::string host = http.standalone() || info.listen.empty() ? std::string("127.0.0.1") : info.listen;
    return host + ":" + std::to_string(http.port());
}

// The health answer's "database_damage": null while the file is sound, else what the
// client shows on every page, and whether the restore wizard can still be reached.
json damage_json(const HttpServer& http, const DatabaseDamage& damage) {
    if (!damage.found()) return nullptr;
    return json{{"code", "DB_CORRUPT"},
                {"message", http.damage_refusal()},
                {"since", damage.found_at()},
                {"restore_wizard", !damage.wizard_lost()}};
}

// A fact of the health answer that the damage may keep from being read: the answer
// still goes out, with the fact's plain value.
template <typename T, typename Fn>
T unless_damaged(T plain, Fn&& read) {
    try {
        return read();
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        return plain;
    }
}

// The cached facts; on a damaged file, where they may not read together, each alone.
HealthFacts::Facts facts_of(const Db& db, HealthFacts& facts) {
    try {
        return facts.current();
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        return {unless_damaged(std::int64_t{0}, [&] { return db.schema_version(); }),
                unless_damaged(LocalGateFacts{}, [&] { return read_local_gate(db); })};
    }
}

void answer_health(HttpServer& http, const Db& db, HealthFacts& facts, const MaintenanceSeam& maintenance,
                   httplib::Response& res) {
    const ServerInfo& info = http.info();
    json body = json::object();
    body["status"] = "ok";
    body["app"] = info.product_name;
    body["version"] = info.version;
    body["min_supported_version"] = info.min_supported_version.empty() ? json(nullptr) : json(info.min_supported_version);
    body["mode"] = info.mode;
    body["api_version"] = kApiVersion;
    body["database_id"] = http.database_id();
    body["server_start"] = http.start_id();
    const HealthFacts::Facts known = facts_of(db, facts);
    body["schema_version"] = known.schema_version;
    body["embedded_resources"] = static_asset_count();
    body["data_dir_warning"] = info.data_dir_warning;
    const LocalGateFacts& gate = known.gate;
    body["local_gate"] = json{{"password_required", http.standalone() && gate.password_required()},
                              {"prompt_set_password", http.standalone() && gate.prompt_pending() && !db.damage().found()},
                              {"remember_enabled", gate.remember_enabled}};
    body["backup"] = maintenance.backup_health();
    body["database_damage"] = damage_json(http, db.damage());
    send_json(res, body);
}

void answer_diagnostics(const HttpServer& http, Db& db, httplib::Response& res) {
    const ServerInfo& info = http.info();
    const RequestContext& ctx = request_context();
    json body = json::object();
    body["app"] = info.product_name;
    body["version"] = info.version;
    body["mode"] = info.mode;
    body["schema_version"] = db.schema_version();
    body["migrations"] = migration_list().size();
    body["build"] = build_json();
    body["data_dir"] = info.data_dir;
    body["database_path"] = info.database_path;
    body["backup_dir"] = backup_dir_text(info);
    body["database_bytes"] = file_bytes(info.database_path);
    body["listen"] = listen_text(http);
    body["user"] = ctx.actor;
    body["role"] = ctx.role;
    send_json(res, body);
}

void answer_shutdown(HttpServer& http, Db& db, const httplib::Request& req, httplib::Response& res) {
    const RequestContext& ctx = request_context();
    if (!is_loopback_address(ctx.client_ip)) {
        send_error(res, "FORBIDDEN", "仅允许本机访问");
        return;
    }
    std::string way;
    if (ctx.role == "admin" && role_has_permission(ctx.role, "setting.write")) {
        way = "session";
    } else if (http.shutdown_token().consume(req.get_header_value("X-Vantri-Shutdown-Token"))) {
        way = "token";
    } else if (!ctx.role.empty()) {
        send_error(res, "FORBIDDEN", "仅管理员可关闭服务");
        return;
    } else {
        send_error(res, "UNAUTHORIZED", "未登录或会话已过期");
        return;
    }
    try {
        db.write([&](sqlite3* conn) {
            audit(conn, "shutdown", "system", 0, "", "来源=" + way + " 客户端=" + ctx.client_ip);
        });
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, std::string("关闭审计写入失败: ") + e.what());
    }
    http.schedule_stop(std::chrono::milliseconds(100));
    send_json(res, json{{"status", "stopping"}});
}

// A request journal's state answer, naming whose session and which database answered: a
// page believes "unknown" only from its sender on its own database.
void send_request_state(HttpServer& http, httplib::Response& res, json answer) {
    const RequestContext& ctx = request_context();
    answer["user"] = ctx.actor;
    answer["database"] = http.database_id();
    send_json(res, answer);
}

}  // namespace

RouteList system_routes(HttpServer& http, Db& db, const MaintenanceSeam& maintenance) {
    return {
        {Method::Get, "/api/health", "",
         [&http, &db, &maintenance, facts = std::make_shared<HealthFacts>(db)](const httplib::Request&,
                                                                              httplib::Response& res) {
             answer_health(http, db, *facts, maintenance, res);
         }},
        {Method::Get, "/api/diagnostics", "",
         [&http, &db](const httplib::Request&, httplib::Response& res) { answer_diagnostics(http, db, res); }},
        {Method::Post, "/api/system/shutdown", "",
         [&http, &db](const httplib::Request& req, httplib::Response& res) { answer_shutdown(http, db, req, res); }},
        {Method::Get, R"(/api/requests/([^/]+))", "",
         [&http](const httplib::Request& req, httplib::Response& res) {
             const RequestContext& ctx = request_context();
             send_request_state(http, res, http.journal().state_of(ctx.user_id, req.matches[1].str()));
         }},
        // Asked by a sender about to tell its user that a send was not received: an unknown
        // id is closed first, so that it stays so.
        {Method::Post, R"(/api/requests/([^/]+)/abandon)", "",
         [&http](const httplib::Request& req, httplib::Response& res) {
             const RequestContext& ctx = request_context();
             send_request_state(http, res, http.journal().abandon(ctx.user_id, req.matches[1].str()));
         }},
    };
}

RouteList web_client_routes() {
    // The embedded file at `path` (the request's own path when empty), else `missing`'s answer.
    const auto asset_route = [](std::string path, void (*missing)(httplib::Response&)) {
        return [path = std::move(path), missing](const httplib::Request& req, httplib::Response& res) {
            StaticAsset asset;
            if (find_static_asset(path.empty() ? req.path : path, asset)) {
                send_asset(req, res, asset);
            } else {
                missing(res);
            }
        };
    };
    return {
        {Method::Get, "/favicon.ico", "", asset_route("/favicon.ico", [](httplib::Response& res) { res.status = 204; })},
        {Method::Get, "/", "", asset_route("/index.html", [](httplib::Response& res) {
             send_error(res, "NO_WEB_ASSET", "未内嵌前端资源（开发态请使用 dev server）");
         })},
        {Method::Get, R"(/([A-Za-z0-9_.\-/]+))", "", asset_route("", [](httplib::Response& res) {
             res.status = 404;
             res.set_content("Not Found", "text/plain; charset=utf-8");
         })},
    };
}

}  // namespace vantri
