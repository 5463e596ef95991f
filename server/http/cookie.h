// The session cookie "sid": reading one cookie of a request and building the
// Set-Cookie values that carry or end a session. The token travels only in the
// cookie, never in a URL.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

// The value of the first cookie called `name` in the first "Cookie" header, taken
// unchanged (no trimming, unquoting or decoding); "" when absent. Leading blanks
// before a cookie name are ignored; names compare case-sensitively.
std::string read_cookie(const httplib::Request& req, std::string_view name);

// "; Path=/; HttpOnly; SameSite=Strict; Max-Age=<age>", plus "; Secure" when the
// request's "X-Forwarded-Proto" is exactly "https".
std::string cookie_attributes(const httplib::Request& req, std::int64_t max_age_seconds);

// "sid=<token>" followed by cookie_attributes.
std::string session_cookie(const httplib::Request& req, std::string_view token, std::int64_t max_age_seconds);

// The value that ends a session in the browser.
inline constexpr std::string_view kClearSessionCookie = "sid=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";

}  // namespace vantri
