/*
 * Turns query-string text into strings, 64-bit integers and a yes or no on list parameters. The
 * three query_int readers share one parser, leading_int, and differ in what they do with a missing
 * parameter, with text after the number and with a failed parse. request_version stands apart: it
 * reads the query with std::stoll and turns to the JSON body when the query has no version.
 */
#include "documents/query_params.h"

#include "core/app_error.h"
#include "masterdata/json_fields.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>

namespace vantri {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading integer of `value` as strtoll reads it; empty when there is no digit or
// the number passes 64 bits. `end` receives the index after the last digit read.
std::optional<std::int64_t> leading_int(const std::string& value, std::size_t* end = nullptr) {
    std::size_t i = 0;
    while (i < value.size() && is_space(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size() || value[i] < '0' || value[i] > '9') return std::nullopt;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;  // accumulated toward the negative side
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        const int digit = value[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. With digit 8 the bound is
        // -922337203685477580, and that value times 10 minus 8 is exactly `lowest`, so it passes;
        // with digit 9 the bound is -922337203685477579 and the same value is refused.
        if (result < (lowest + digit) / 10) return std::nullopt;
        result = result * 10 - digit;
    }
    if (end != nullptr) *end = i;
    if (negative) return result;
    // `lowest` has no positive counterpart, so 9223372036854775808 without a minus sign is refused
    // here, before the negation below could overflow.
    if (result == lowest) return std::nullopt;
    return -result;
}

}  // namespace

std::string query_param(const httplib::Request& req, const std::string& name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::int64_t query_int(const httplib::Request& req, const std::string& name, std::int64_t fallback) {
    const std::string value = query_param(req, name);
    if (value.empty()) return fallback;
    std::size_t end = 0;
    const std::optional<std::int64_t> number = leading_int(value, &end);
    // For "12abc" `end` is 2 while the size is 5, so it is refused; a trailing space fails the
    // same way.
    if (!number || end != value.size()) throw AppError("INVALID_INPUT", "参数格式不正确: " + name);
    return *number;
}

std::int64_t query_int_leading(const httplib::Request& req, const std::string& name, std::int64_t fallback,
                               std::int64_t min, std::int64_t max) {
    if (!req.has_param(name)) return fallback;
    const std::optional<std::int64_t> value = leading_int(req.get_param_value(name));
    if (!value || *value < min || *value > max) throw AppError("INVALID_INPUT", "参数格式不正确: " + name);
    return *value;
}

std::int64_t query_int_lenient(const httplib::Request& req, const std::string& name, std::int64_t fallback) {
    if (!req.has_param(name)) return fallback;
    return leading_int(req.get_param_value(name)).value_or(fallback);
}

bool wants_paged_list(const httplib::Request& req) {
    for (const char* name : {"page", "page_size", "keyword", "date_from", "date_to", "status", "amount_min", "amount_max"}) {
        if (req.has_param(name)) return true;
    }
    return false;
}

std::int64_t request_version(const httplib::Request& req) {
    // A version in the query wins even when it is empty: std::stoll then throws and the body is
    // not consulted.
    if (req.has_param("version")) return std::stoll(req.get_param_value("version"), nullptr, 10);
    if (req.body.empty()) return -1;
    // With exceptions turned off, malformed text gives a discarded value, which the object test
    // below turns into -1.
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return -1;
    const auto it = body.find("version");
    if (it == body.end() || !it->is_number()) return -1;
    std::int64_t version = -1;
    read_json_field(body, "version", version);
    return version;
}

}  // namespace vantri
