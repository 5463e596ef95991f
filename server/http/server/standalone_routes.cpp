// Standalone entry: trading the launch token of the access link for a session of the
// built-in administrator, and the checks of the local password that guard it.
#include "http/server/http_server.h"

#include "app/services.h"
#include "core/audit.h"
#include "core/settings.h"
#include "core/token.h"
#include "http/cookie.h"
#include "http/route_helpers.h"
#include "http/standalone_access.h"

namespace vantri {

// Read from the database on each call, so a changed password setting counts from the next request
// on.
LocalGateFacts HttpServer::local_gate() const {
    LocalGateFacts facts;
    services.db->read([&](sqlite3* conn) { facts = read_local_gate(conn); });
    return facts;
}

// The mode is tested first, so in network mode this is false without a database read.
bool HttpServer::local_password_required() const { return standalone() && local_gate().password_required(); }

bool HttpServer::local_password_prompt_pending() const { return standalone() && local_gate().prompt_pending(); }

void HttpServer::save_local_password_choice(bool enabled) {
    services.db->write([&](sqlite3* conn) { write_local_flag(conn, kLocalPasswordEnabledKey, enabled); });
}

void HttpServer::handle_session(const httplib::Request& req, httplib::Response& res) {
    if (!standalone()) {
        send_error(res, 403, "FORBIDDEN", "网络版请使用用户名与口令登录");
        return;
    }
    // Checked before the token is looked at, so a request turned away here leaves the launch token
    // unused.
    if (local_password_required()) {
        send_error(res, 403, "LOCAL_PASSWORD_REQUIRED", "已设置本机口令，请先输入口令");
        return;
    }
    const nlohmann::json body = parse_json_body(req);
    const std::string presented = body.value("token", std::string());

    bool accepted = false;
    {
        // Test and marking happen under one lock; otherwise two requests arriving together could
        // both find the token unused and each get a session.
        std::lock_guard lock(launch_mutex);
        accepted = !launch_token_used && !presented.empty() &&
                   std::chrono::steady_clock::now() <= launch_deadline && constant_time_equals(presented, launch_token);
        // Marked only on success: a wrong, empty or late token does not use up the real one.
        if (accepted) launch_token_used = true;
    }
    if (!accepted) {
        send_error(res, 401, "UNAUTHORIZED", "访问凭据无效或已过期");
        return;
    }

    const UserRow admin = services.users.find_by_username(kBuiltinAdminName);
    if (!admin.active) {
        send_error(res, 403, "USER_DISABLED", "内置管理员已停用");
        return;
    }
    const SessionPolicy policy = services.settings.session_policy();
    const CreatedSession created = sessions.create(admin.id, policy.idle_minutes);
    // A failure of this write leaves the handler as an exception, before the cookie is set.
    services.db->write([&](sqlite3* conn) {
        insert_audit_row(conn, admin.username, "login", "auth", admin.id, admin.username, "单机令牌");
    });
    // The cookie's life is in seconds: 30 idle minutes give 1800, while the session row lasts
    // 1830, as the store adds its renewal step. The cast makes the product 64-bit.
    res.set_header("Set-Cookie", session_cookie(req, created.token, std::int64_t{policy.idle_minutes} * 60));
    send_json(res, {{"ok", true},
                    {"user", admin.username},
                    {"role", admin.role},
                    {"csrf", created.csrf},
                    {"must_change_password", admin.must_change_password}});
}

}  // namespace vantri
