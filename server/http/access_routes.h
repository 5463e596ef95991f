// The route list of the routes by which a user gets in and out, in their fixed order:
// GET /api/me, standalone entry (POST /api/session trading the launch token, the local
// password, remember-me and its settings), POST /api/login, POST /api/password/change
// and POST /api/session/logout. They keep their shared state (sessions, login throttle,
// launch token) in the HttpServer; the server, the Db and the services outlive the routes.
#pragma once

#include "http/route_list.h"

namespace vantri {

class Db;
class HttpServer;
class SettingService;
class UserService;

RouteList access_routes(HttpServer& http, Db& db, UserService& users, SettingService& settings);

}  // namespace vantri
