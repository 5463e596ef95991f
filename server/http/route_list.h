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

#include "core/app_error.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vantri {

enum class Method { Get, Post, Put, Delete };

// What a write route adds to the request journal's answer to a repeat (request_journal.h),
// for a route whose answer names a record a page shows: `describe_now` brings the first
// answer's record up to date (its status now), read in a read transaction; `refuse_other`
// gives the refusal of other content under the id in place of the journal's own words
// (none: the journal's), from the first answer as it is now and the new request's body.
// `body_id`: the route takes its request id as `request_id` in its JSON body too; the body
// of any other route may carry a `request_id` of its own, which the journal leaves alone.
// `keep`: what of a successful answer the journal keeps when not all of it: what finds the
// record again, from which `describe_now` rebuilds the whole answer as it is now.
// `describe_now` raises request_record_gone when the database no longer holds the record;
// the request it receives has the first request's method, path (its `matches` the route's)
// and X-Request-Id, though not always its body.
struct RepeatRule {
    std::function<void(sqlite3*, const httplib::Request&, nlohmann::json& answer)> describe_now;
    std::function<std::optional<AppError>(const nlohmann::json& answer, const nlohmann::json& body)> refuse_other;
    bool body_id = false;
    std::function<nlohmann::json(const nlohmann::json& answer)> keep = {};
};

// The refusal (409 "REQUEST_RECORD_GONE") of a repeat whose first answer's record `record`
// (its number; may be empty) the database no longer holds.
AppError request_record_gone(const std::string& record);

struct Route {
    Method method;
    std::string pattern;
    std::string permission;
    httplib::Server::Handler handler;
    RepeatRule repeat = {};
};

using RouteList = std::vector<Route>;

// "GET", "POST", "PUT" or "DELETE".
const char* method_name(Method method);

}  // namespace vantri
