// The handlers behind access_routes, shared by the files that implement them
// (access_routes.cpp: the current user, login, password change, logout; standalone_routes.cpp:
// standalone entry). Used by the access registrar only.
#pragma once

#include "http/user_service.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

class Db;
class HttpServer;
class SettingService;

class AccessHandlers {
public:
    AccessHandlers(HttpServer& http, Db& db, UserService& users, SettingService& settings)
        : http(http), db(db), users(users), settings(settings) {}

    void me(const httplib::Request& req, httplib::Response& res);
    void login(const httplib::Request& req, httplib::Response& res);
    void password_change(const httplib::Request& req, httplib::Response& res);
    void logout(const httplib::Request& req, httplib::Response& res);

    void session(const httplib::Request& req, httplib::Response& res);
    void local_password(const httplib::Request& req, httplib::Response& res);
    void local_password_skip(const httplib::Request& req, httplib::Response& res);
    void local_remember(const httplib::Request& req, httplib::Response& res);
    void remember_setting(const httplib::Request& req, httplib::Response& res);
    void remember_setting_change(const httplib::Request& req, httplib::Response& res);
    void remember_clear(const httplib::Request& req, httplib::Response& res);

private:
    // Makes a session for the user and sets its cookie on the answer; returns its CSRF token.
    std::string open_session(const httplib::Request& req, httplib::Response& res, std::int64_t user_id);
    // open_session for a signing-in user, and the sign-in answer: "ok", "user", "role",
    // "csrf" and "must_change_password".
    nlohmann::json sign_in(const httplib::Request& req, httplib::Response& res, const UserRow& user);
    // Signs the built-in administrator in (403 "USER_DISABLED" when inactive), auditing
    // "login" with the way of entry as detail.
    void admit_local_admin(const httplib::Request& req, httplib::Response& res, std::string_view way);
    bool standalone() const;
    bool local_password_required() const;
    void save_local_password_choice(bool enabled);

    HttpServer& http;
    Db& db;
    UserService& users;
    SettingService& settings;
};

}  // namespace vantri
