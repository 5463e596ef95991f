#include "documents/query_params.h"

#include "core/app_error.h"
#include "masterdata/json_fields.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace vantri {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string query_param(const httplib::Request& req, const std::string& name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::int64_t query_int(const httplib::Request& req, const std::string& name, std::int64_t fallback) {
    const std::string value = query_param(req, name);
    if (value.empty()) return fallback;
    auto malformed = [&name]() { return AppError("INVALID_INPUT", "参数格式不正确: " + name); };
    std::size_t i = 0;
    while (i < value.size() && is_space(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) throw malformed();
    // Accumulate toward the negative side, which holds one more value than the positive.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') throw malformed();
        const int digit = value[i] - '0';
        if (result < (lowest + digit) / 10) throw malformed();
        result = result * 10 - digit;
    }
    if (negative) return result;
    if (result == lowest) throw malformed();
    return -result;
}

bool wants_paged_list(const httplib::Request& req) {
    for (const char* name : {"page", "page_size", "keyword", "date_from", "date_to", "status", "amount_min", "amount_max"}) {
        if (req.has_param(name)) return true;
    }
    return false;
}

std::int64_t request_version(const httplib::Request& req) {
    if (req.has_param("version")) return std::stoll(req.get_param_value("version"), nullptr, 10);
    if (req.body.empty()) return -1;
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return -1;
    const auto it = body.find("version");
    if (it == body.end() || !it->is_number()) return -1;
    std::int64_t version = -1;
    read_json_field(body, "version", version);
    return version;
}

}  // namespace vantri
