// The helpers through which every route handler reads its JSON body, checks the
// caller's permission and answers. A success answer is the JSON value itself with
// status 200; an error is the object {"code", "message"}. Both carry
// "application/json; charset=utf-8" and "Cache-Control: no-store". Stateless and
// safe on any worker thread.
#pragma once

#include "core/app_error.h"
#include "http/error_status.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace vantri {

using Handler = httplib::Server::Handler;

// Wraps a handler so that it runs only when the role of the current request holds
// `permission` (or "*"); otherwise answers 403 "FORBIDDEN" naming the permission.
Handler guard(std::string permission, Handler handler);

// The record id captured by a route's first group "(\d+)". A number beyond 64 bits
// raises the standard out_of_range, which the server answers as an internal error.
std::int64_t path_id(const httplib::Request& req);

// The request body as JSON: an empty body is {}; anything that is not one strict
// JSON document (a number out of range too, such as 1e400) raises AppError "BAD_REQUEST".
nlohmann::json parse_json_body(const httplib::Request& req);

void send_json(httplib::Response& res, const nlohmann::json& value);
// A JSON answer that is not a success, such as the report of an import that wrote nothing.
void send_json(httplib::Response& res, int status, const nlohmann::json& value);
// The same answer from JSON text already written (see http/json_writer.h).
void send_json_text(httplib::Response& res, std::string text);
void send_error(httplib::Response& res, int status, std::string_view code, std::string_view message);
// The same with the status of the code in an answer to `path` (error_status.h).
void send_error(httplib::Response& res, std::string_view code, std::string_view message, std::string_view path = {});
// The error answer of an AppError, with its figures as further members.
void send_app_error(httplib::Response& res, const AppError& error, std::string_view path = {});
void send_internal_error(httplib::Response& res, const std::exception& error);

// Compact JSON text with keys in byte order; bytes that are not valid UTF-8 are
// replaced (U+FFFD), so the text is always valid UTF-8.
std::string json_text(const nlohmann::json& value);

}  // namespace vantri
