// Signing in with user name and password, who the session belongs to, changing one's own
// password and signing out.
#include "http/server/http_server.h"

#include "app/services.h"
#include "core/app_error.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "http/cookie.h"
#include "http/remember_token.h"
#include "http/route_helpers.h"

namespace vantri {

namespace {

using json = nlohmann::json;

}  // namespace

std::string HttpServer::open_session(const httplib::Request& req, httplib::Response& res, std::int64_t user_id) {
    const SessionPolicy policy = services.settings.session_policy();
    const CreatedSession created = sessions.create(user_id, policy.idle_minutes);
    res.headers.erase("Set-Cookie");  // replaces the renewal cookie of a session presented with the request
    res.set_header("Set-Cookie", session_cookie(req, created.token, std::int64_t{policy.idle_minutes} * 60));
    return created.csrf;
}

json HttpServer::sign_in(const httplib::Request& req, httplib::Response& res, const UserRow& user) {
    return json{{"ok", true},
                {"user", user.username},
                {"role", user.role},
                {"csrf", open_session(req, res, user.id)},
                {"must_change_password", user.must_change_password}};
}

void HttpServer::handle_me(const httplib::Request&, httplib::Response& res) {
    const RequestContext& ctx = request_context();
    send_json(res, json{{"user", ctx.actor},
                        {"role", ctx.role},
                        {"csrf", ctx.csrf},
                        {"permissions", role_permissions(ctx.role)},
                        {"must_change_password", ctx.must_change_password}});
}

void HttpServer::handle_login(const httplib::Request& req, httplib::Response& res) {
    const json body = parse_json_body(req);
    const std::string username = body.value("username", std::string());
    const std::string password = body.value("password", std::string());
    const bool remember = standalone() && body.value("remember", false);
    const std::string throttle_key = LoginThrottle::key(req.remote_addr, username);

    // Failures under names that belong to no live user are counted per peer and name;
    // an existing account counts its own failures.
    bool known = true;
    try {
        services.users.find_by_username(username);
    } catch (const AppError&) {
        known = false;
    }
    if (!known && login_throttle.is_locked(throttle_key)) {
        res.set_header("Retry-After", "300");
        send_error(res, 429, "TOO_MANY_ATTEMPTS", "登录失败次数过多，请 5 分钟后再试");
        return;
    }

    UserRow user;
    try {
        user = services.users.authenticate(username, password, req.remote_addr);
    } catch (const AppError& e) {
        if (e.code != "INVALID_CREDENTIALS") throw;
        if (!known) login_throttle.record_failure(throttle_key);
        send_error(res, 401, "INVALID_CREDENTIALS", "用户名或口令错误");
        return;
    }
    if (known) login_throttle.reset(throttle_key);

    sessions.purge_expired();
    json answer = sign_in(req, res, user);
    // A remember-me token always admits as the built-in administrator, so only that
    // owner, signing in with the local password, is given one.
    if (remember && user.username == kBuiltinAdminName && local_password_required()) {
        const IssuedRememberToken issued = issue_local_remember_token(*services.db, user.id, user.username);
        answer["remember_token"] = issued.token;
        answer["remember_expires_at"] = issued.expires_at;
    }
    send_json(res, answer);
}

void HttpServer::handle_password_change(const httplib::Request& req, httplib::Response& res) {
    const json body = parse_json_body(req);
    const std::int64_t user_id = request_context().user_id;
    services.users.change_password(user_id, body.value("old_password", std::string()),
                                   body.value("new_password", std::string()), req.remote_addr);
    // The change ended every session of the user, this one too: the answer carries the new one.
    send_json(res, json{{"ok", true}, {"csrf", open_session(req, res, user_id)}, {"must_change_password", false}});
}

void HttpServer::handle_logout(const httplib::Request& req, httplib::Response& res) {
    sessions.erase(read_cookie(req, "sid"));
    res.headers.erase("Set-Cookie");
    res.set_header("Set-Cookie", std::string(kClearSessionCookie));
    send_json(res, json{{"ok", true}});
}

}  // namespace vantri
