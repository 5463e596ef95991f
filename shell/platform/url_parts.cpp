/*
 * Splits a URL by plain string search, first the scheme, then the path, then the port, and leaves
 * what remains as the host.
 */
#include "shell/platform/url_parts.h"

namespace vantri::updater {

bool split_url(const std::string& url, UrlParts& parts) {
    std::string rest = url;
    parts.secure = url.rfind("https://", 0) == 0;
    const std::size_t scheme_end = url.find("://");
    if (url.size() >= 3 && scheme_end != std::string::npos) rest = url.substr(scheme_end + 3);
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    // Written only when a slash is found, so pass a fresh UrlParts to get the default path.
    if (slash != std::string::npos) parts.path = rest.substr(slash);
    parts.port = parts.secure ? 443 : 80;
    const std::size_t colon = authority.rfind(':');
    // A ']' after the last colon means the colon belongs to an IPv6 literal: "[::1]" names no
    // port, "[::1]:8443" names 8443.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string digits = authority.substr(colon + 1);
        authority.resize(colon);
        // Five digits at most keep the sum within 99999, so the int cannot overflow before the
        // range check.
        if (digits.empty() || digits.size() > 5) return false;
        int port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return false;
        parts.port = port;
    }
    if (authority.size() >= 2 && authority.front() == '[' && authority.back() == ']') {
        authority = authority.substr(1, authority.size() - 2);
    }
    parts.host = authority;
    return !parts.host.empty();
}

}  // namespace vantri::updater
