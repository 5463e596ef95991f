// Standalone entry: trading the launch token of the access link for a session of the
// built-in administrator, the local password that can guard that entry, and remember-me.
//
// Setting or declining the local password decides who may enter, so those two routes,
// open to the gate, need authority of their own: the live launch token in the body (not
// spent: the client's set-up screen comes before it trades the token) or an admin
// session whose CSRF header the handler checks itself. Declining while the password is
// on needs the admin session. Remember-me tokens admit as the administrator, so only the
// role "admin" may issue or clear them.
#include "http/access_handlers.h"

#include "core/audit.h"
#include "core/db/db.h"
#include "core/request_context.h"
#include "core/token.h"
#include "http/http_server.h"
#include "http/remember_token.h"
#include "http/route_helpers.h"
#include "http/standalone_access.h"

namespace vantri {

namespace {

using json = nlohmann::json;

constexpr std::string_view kNoLocalPassword = "仅单机版支持本机口令";
constexpr std::string_view kNoLocalRemember = "仅单机版支持本机免输";

// Answers 403 with the network-mode message unless the server runs standalone.
bool refuse_network_mode(bool standalone, httplib::Response& res, std::string_view message) {
    if (standalone) return false;
    send_error(res, "FORBIDDEN", message);
    return true;
}

bool refuse_disabled(const UserRow& admin, httplib::Response& res) {
    if (admin.active) return false;
    send_error(res, "USER_DISABLED", "内置管理员已停用");
    return true;
}

void refuse_unauthorized(httplib::Response& res) { send_error(res, "UNAUTHORIZED", "访问凭据无效或已过期"); }

// A signed-in administrator (no password change pending) whose request carries the
// session's CSRF token.
bool admin_session_with_csrf(const httplib::Request& req) {
    const RequestContext& ctx = request_context();
    return ctx.role == "admin" && !ctx.must_change_password && !ctx.csrf.empty() &&
           constant_time_equals(req.get_header_value("X-CSRF-Token"), ctx.csrf);
}

bool refuse_non_admin(httplib::Response& res) {
    if (request_context().role == "admin") return false;
    send_error(res, "FORBIDDEN", "仅管理员可以修改本机免输设置");
    return true;
}

}  // namespace

bool AccessHandlers::standalone() const { return http.standalone(); }

bool AccessHandlers::local_password_required() const { return standalone() && read_local_gate(db).password_required(); }

void AccessHandlers::save_local_password_choice(bool enabled) {
    db.write([&](sqlite3* conn) { write_local_flag(conn, kLocalPasswordEnabledKey, enabled); });
}

void AccessHandlers::admit_local_admin(const httplib::Request& req, httplib::Response& res, std::string_view way) {
    const UserRow admin = users.find_by_username(kBuiltinAdminName);
    if (refuse_disabled(admin, res)) return;
    const json answer = sign_in(req, res, admin);
    db.write([&](sqlite3* conn) {
        insert_audit_row(conn, admin.username, "login", "auth", admin.id, admin.username, way);
    });
    send_json(res, answer);
}

void AccessHandlers::session(const httplib::Request& req, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, "网络版请使用用户名与口令登录")) return;
    if (local_password_required()) {
        send_error(res, "LOCAL_PASSWORD_REQUIRED", "已设置本机口令，请先输入口令");
        return;
    }
    const json body = parse_json_body(req);
    if (!http.launch_token().check(body.value("token", std::string()), true)) {
        refuse_unauthorized(res);
        return;
    }
    admit_local_admin(req, res, "单机令牌");
}

void AccessHandlers::local_password(const httplib::Request& req, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, kNoLocalPassword)) return;
    const json body = parse_json_body(req);
    const std::string password = body.value("password", std::string());
    if (!admin_session_with_csrf(req) && !http.launch_token().check(body.value("token", std::string()), false)) {
        refuse_unauthorized(res);
        return;
    }
    const UserRow admin = users.find_by_username(kBuiltinAdminName);
    if (refuse_disabled(admin, res)) return;
    if (users.has_password(admin.id)) {
        send_error(res, "LOCAL_PASSWORD_ALREADY_SET", "本机口令已设置；如需重置，请在数据目录上执行 --set-password");
        return;
    }
    // Ends every session of the administrator, the caller's too; the client signs in next
    // with the new password.
    users.set_password(admin.id, password, false);
    save_local_password_choice(true);
    send_json(res, json{{"ok", true}});
}

void AccessHandlers::local_password_skip(const httplib::Request& req, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, kNoLocalPassword)) return;
    const json body = parse_json_body(req);
    const bool authorised = admin_session_with_csrf(req) ||
                            (!local_password_required() && http.launch_token().check(body.value("token", std::string()), false));
    if (!authorised) {
        refuse_unauthorized(res);
        return;
    }
    save_local_password_choice(false);
    send_json(res, json{{"ok", true}});
}

void AccessHandlers::local_remember(const httplib::Request& req, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, kNoLocalRemember)) return;
    if (!local_password_required()) {
        send_error(res, "REMEMBER_TOKEN_INVALID", "本机口令门禁未启用");
        return;
    }
    const json body = parse_json_body(req);
    std::string error;
    if (!validate_local_remember_token(db, body.value("token", std::string()), http.clocks().wall(), &error)) {
        send_error(res, "REMEMBER_TOKEN_INVALID", error);
        return;
    }
    admit_local_admin(req, res, "本机免输");
}

void AccessHandlers::remember_setting(const httplib::Request&, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, kNoLocalRemember)) return;
    send_json(res, json{{"enabled", local_remember_enabled(db)},
                        {"has_token", has_local_remember_token(db)}});
}

void AccessHandlers::remember_setting_change(const httplib::Request& req, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, kNoLocalRemember)) return;
    if (refuse_non_admin(res)) return;
    const bool enabled = parse_json_body(req).value("enabled", true);
    db.write([&](sqlite3* conn) { write_local_flag(conn, kLocalRememberEnabledKey, enabled); });
    const UserRow admin = users.find_by_username(kBuiltinAdminName);
    const std::string actor = request_context().actor;
    if (!enabled) {
        clear_local_remember_tokens(db, admin.id, actor, "切换为每次都要输");
        send_json(res, json{{"ok", true}, {"enabled", false}});
        return;
    }
    const IssuedRememberToken issued = issue_local_remember_token(db, admin.id, actor, http.clocks().wall());
    send_json(res, json{{"ok", true}, {"enabled", true}, {"remember_token", issued.token}, {"expires_at", issued.expires_at}});
}

void AccessHandlers::remember_clear(const httplib::Request&, httplib::Response& res) {
    if (refuse_network_mode(standalone(), res, kNoLocalRemember)) return;
    if (refuse_non_admin(res)) return;
    const UserRow admin = users.find_by_username(kBuiltinAdminName);
    clear_local_remember_tokens(db, admin.id, request_context().actor, "用户清除本机记忆");
    send_json(res, json{{"ok", true}});
}

}  // namespace vantri
