/*
 * Reads ids and JSON bodies from requests and turns results or failures into JSON answers. Each
 * sender sets the status, and all of them end in set_json_body, which replaces the body and its
 * headers, so a later answer overwrites an earlier one. Errors given only a code get their status
 * from status_for_code, which also takes the path.
 */
#include "http/route_helpers.h"

#include "http/error_status.h"

namespace vantri {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

void set_json_body(httplib::Response& res, std::string text) {
    // set_header adds an entry to a multimap, so without the erase a response answered twice would
    // carry the header twice.
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-store");
    // What set_content does, without copying the text.
    res.body = std::move(text);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", kJsonType);
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
    // Indent -1 keeps the text on one line. The default error handler would throw on invalid
    // UTF-8, which an exception's message placed in an error answer may contain.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Group 0 is the whole match, so the id is group 1.
std::int64_t path_id(const httplib::Request& req) { return std::stoll(req.matches[1].str(), nullptr, 10); }

nlohmann::json parse_json_body(const httplib::Request& req) {
    if (req.body.empty()) return nlohmann::json::object();
    try {
        return nlohmann::json::parse(req.body);
    } catch (const nlohmann::json::exception&) {  // syntax, and numbers out of range (1e400)
        throw AppError("BAD_REQUEST", "请求体不是合法 JSON");
    }
}

void send_json(httplib::Response& res, const nlohmann::json& value) {
    res.status = 200;
    set_json_body(res, json_text(value));
}

void send_json(httplib::Response& res, int status, const nlohmann::json& value) {
    res.status = status;
    set_json_body(res, json_text(value));
}

void send_json_text(httplib::Response& res, std::string text) {
    res.status = 200;
    set_json_body(res, std::move(text));
}

void send_error(httplib::Response& res, int status, std::string_view code, std::string_view message) {
    res.status = status;
    nlohmann::json body = nlohmann::json::object();
    body["code"] = std::string(code);
    body["message"] = std::string(message);
    set_json_body(res, json_text(body));
}

void send_error(httplib::Response& res, std::string_view code, std::string_view message, std::string_view path) {
    send_error(res, status_for_code(code, path), code, message);
}

void send_app_error(httplib::Response& res, const AppError& error, std::string_view path) {
    if (error.figures.empty()) {
        send_error(res, error.code, error.what(), path);
        return;
    }
    nlohmann::json body = {{"code", error.code}, {"message", error.what()}};
    // A figure named "code" or "message" would replace that member.
    for (const auto& [name, value] : error.figures) body[name] = value;
    send_json(res, status_for_code(error.code, path), body);
}

void send_internal_error(httplib::Response& res, const std::exception& error) {
    send_error(res, "INTERNAL", std::string("服务器内部错误: ") + error.what());
}

}  // namespace vantri
