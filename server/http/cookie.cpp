/*
 * Splits the Cookie header by hand, copying out only the value that matches, and builds the
 * attribute text that session_cookie puts after the token.
 */
#include "http/cookie.h"

#include "core/text/ascii_text.h"

namespace vantri {

std::string read_cookie(const httplib::Request& req, std::string_view name) {
    if (!req.has_header("Cookie")) return "";
    const std::string header = req.get_header_value("Cookie");
    std::string_view rest = header;
    while (true) {
        const auto semicolon = rest.find(';');
        // When no semicolon is left, npos makes this the whole remainder, and the check below ends
        // the search.
        std::string_view piece = rest.substr(0, semicolon);
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = trim_front(piece.substr(0, eq), " ");
            // Only the first "=" splits, so "a=1; sid=x=y" gives "x=y" for "sid"; a piece without
            // "=" is passed over.
            if (key == name) return std::string(piece.substr(eq + 1));
        }
        if (semicolon == std::string_view::npos) return "";
        rest.remove_prefix(semicolon + 1);
    }
}

std::string cookie_attributes(const httplib::Request& req, std::int64_t max_age_seconds) {
    std::string out = "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(max_age_seconds);
    if (req.get_header_value("X-Forwarded-Proto") == "https") out += "; Secure";
    return out;
}

std::string session_cookie(const httplib::Request& req, std::string_view token, std::int64_t max_age_seconds) {
    return "sid=" + std::string(token) + cookie_attributes(req, max_age_seconds);
}

}  // namespace vantri
