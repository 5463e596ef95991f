// A route as data: its method, its path pattern (a regular expression the whole path must
// match; groups are the handler's `req.matches`), the permission the caller's role must
// hold and the handler. Each subsystem describes its routes as one RouteList in the order
// routing tries them; the route aggregate hands the lists to HttpServer::add_routes in
// their fixed order, and that order is the table routing reads.
//
// An empty permission means the route is open to every request the gate lets through; its
// handler checks what it needs itself (a session, the launch token, the printed target's
// permission). Otherwise the route answers 403 "FORBIDDEN" naming the permission unless
// the role holds it (see guard in route_helpers.h).
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace vantri {

enum class Method { Get, Post, Put, Delete };

struct Route {
    Method method;
    std::string pattern;
    std::string permission;
    httplib::Server::Handler handler;
};

using RouteList = std::vector<Route>;

// "GET", "POST", "PUT" or "DELETE".
const char* method_name(Method method);

}  // namespace vantri
