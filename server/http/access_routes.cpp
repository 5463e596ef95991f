// Registering the sign-in routes, and the handlers of signing in with user name and
// password, who the session belongs to, changing one's own password and signing out.
#include "http/access_routes.h"

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "core/settings.h"
#include "http/access_handlers.h"
#include "http/cookie.h"
#include "http/http_server.h"
#include "http/remember_token.h"
#include "http/route_helpers.h"

#include <memory>

namespace vantri {

namespace {

using json = nlohmann::json;

}  // namespace

std::string AccessHandlers::open_session(const httplib::Request& req, httplib::Response& res, std::int64_t user_id) {
    const SessionPolicy policy = settings.session_policy();
    const CreatedSession created = http.sessions().create(user_id, policy.idle_minutes);
    res.headers.erase("Set-Cookie");  // replaces the renewal cookie of a session presented with the request
    res.set_header("Set-Cookie", session_cookie(req, created.token, SessionStore::idle_life_seconds(policy.idle_minutes)));
    return created.csrf;
}

json AccessHandlers::sign_in(const httplib::Request& req, httplib::Response& res, const UserRow& user) {
    return json{{"ok", true},
                {"user", user.username},
                {"role", user.role},
                {"csrf", open_session(req, res, user.id)},
                {"must_change_password", user.must_change_password}};
}

void AccessHandlers::me(const httplib::Request&, httplib::Response& res) {
    const RequestContext& ctx = request_context();
    send_json(res, json{{"user", ctx.actor},
                        {"role", ctx.role},
                        {"csrf", ctx.csrf},
                        {"permissions", role_permissions(ctx.role)},
                        {"must_change_password", ctx.must_change_password}});
}

void AccessHandlers::login(const httplib::Request& req, httplib::Response& res) {
    const json body = parse_json_body(req);
    const std::string username = body.value("username", std::string());
    const std::string password = body.value("password", std::string());
    const bool remember = standalone() && body.value("remember", false);
    const std::string throttle_key = LoginThrottle::key(req.remote_addr, username);

    // Failures under names that belong to no live user are counted per peer and name;
    // an existing account counts its own failures.
    bool known = true;
    try {
        users.find_by_username(username);
    } catch (const AppError&) {
        known = false;
    }
    if (!known && http.login_throttle().is_locked(throttle_key)) {
        res.set_header("Retry-After", "300");
        send_error(res, "TOO_MANY_ATTEMPTS", "登录失败次数过多，请 5 分钟后再试");
        return;
    }

    UserRow user;
    try {
        user = users.authenticate(username, password, req.remote_addr);
    } catch (const AppError& e) {
        if (e.code == "LOGIN_BUSY") {
            res.set_header("Retry-After", "2");
            send_app_error(res, e, req.path);
            return;
        }
        if (e.code != "INVALID_CREDENTIALS") throw;
        if (!known) http.login_throttle().record_failure(throttle_key);
        send_error(res, "INVALID_CREDENTIALS", "用户名或口令错误", req.path);
        return;
    }
    if (known) http.login_throttle().reset(throttle_key);

    http.sessions().purge_expired();
    json answer = sign_in(req, res, user);
    // A remember-me token always admits as the built-in administrator, so only that
    // owner, signing in with the local password, is given one.
    if (remember && user.username == kBuiltinAdminName && local_password_required()) {
        const IssuedRememberToken issued = issue_local_remember_token(db, user.id, user.username, http.clocks().wall());
        answer["remember_token"] = issued.token;
        answer["remember_expires_at"] = issued.expires_at;
    }
    send_json(res, answer);
}

void AccessHandlers::password_change(const httplib::Request& req, httplib::Response& res) {
    const json body = parse_json_body(req);
    const std::int64_t user_id = request_context().user_id;
    users.change_password(user_id, body.value("old_password", std::string()),
                          body.value("new_password", std::string()), req.remote_addr);
    // The change ended every session of the user, this one too: the answer carries the new one.
    send_json(res, json{{"ok", true}, {"csrf", open_session(req, res, user_id)}, {"must_change_password", false}});
}

void AccessHandlers::logout(const httplib::Request& req, httplib::Response& res) {
    http.sessions().erase(read_cookie(req, "sid"));
    res.headers.erase("Set-Cookie");
    res.set_header("Set-Cookie", std::string(kClearSessionCookie));
    send_json(res, json{{"ok", true}});
}

RouteList access_routes(HttpServer& http, Db& db, UserService& users, SettingService& settings) {
    // The routes' closures share the handlers, which live as long as the route table.
    const auto handlers = std::make_shared<AccessHandlers>(http, db, users, settings);
    using Member = void (AccessHandlers::*)(const httplib::Request&, httplib::Response&);
    auto bind = [&handlers](Member member) {
        return [handlers, member](const httplib::Request& req, httplib::Response& res) {
            ((*handlers).*member)(req, res);
        };
    };
    return {
        {Method::Get, "/api/me", "", bind(&AccessHandlers::me)},
        {Method::Post, "/api/session", "", bind(&AccessHandlers::session)},
        {Method::Post, "/api/local/password", "", bind(&AccessHandlers::local_password)},
        {Method::Post, "/api/local/password/skip", "", bind(&AccessHandlers::local_password_skip)},
        {Method::Post, "/api/local/remember", "", bind(&AccessHandlers::local_remember)},
        {Method::Get, "/api/local/remember/setting", "setting.write", bind(&AccessHandlers::remember_setting)},
        {Method::Put, "/api/local/remember/setting", "setting.write", bind(&AccessHandlers::remember_setting_change)},
        {Method::Post, "/api/local/remember/clear", "setting.write", bind(&AccessHandlers::remember_clear)},
        {Method::Post, "/api/login", "", bind(&AccessHandlers::login)},
        {Method::Post, "/api/password/change", "", bind(&AccessHandlers::password_change)},
        {Method::Post, "/api/session/logout", "", bind(&AccessHandlers::logout)},
    };
}

}  // namespace vantri
