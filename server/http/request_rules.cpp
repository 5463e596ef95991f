#include "http/request_rules.h"

#include <climits>

namespace vantri {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view skip_space(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace

bool is_write_method(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

bool api_version_accepted(std::string_view header) {
    if (header.empty()) return true;
    std::string_view text = skip_space(header);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !is_digit(text.front())) return false;
    long long value = 0;
    for (; !text.empty() && is_digit(text.front()); text.remove_prefix(1)) {
        value = value * 10 + (text.front() - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    return value == 0 || value == 1;
}

std::uint64_t declared_body_length(std::string_view header) {
    std::string_view text = skip_space(header);
    // The HTTP library reads the header with strtoull, which takes a sign: "+N" is N to
    // it, and "-N" wraps to a size far beyond any limit. Read both the same way here, so
    // that no spelling gets a body past the limit that the library would then read.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (; !text.empty() && is_digit(text.front()); text.remove_prefix(1)) {
        const auto digit = static_cast<std::uint64_t>(text.front() - '0');
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    if (negative && value > 0) return UINT64_MAX;
    return value;
}

bool is_import_path(std::string_view path) { return path.size() >= 8 && path.ends_with("/import"); }

bool is_open_endpoint(std::string_view method, std::string_view path) {
    if (path == "/api/health" || path == "/api/update/check") return true;
    if (method != "POST") return false;
    return path == "/api/session" || path == "/api/local/password" || path == "/api/local/password/skip" ||
           path == "/api/local/remember" || path == "/api/login";
}

bool allowed_during_password_change(std::string_view path) {
    return path == "/api/password/change" || path == "/api/session/logout" || path == "/api/me";
}

}  // namespace vantri
