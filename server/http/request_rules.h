// The pure rules the request gate applies to a request's method, path and headers,
// kept apart from the gate so each can be checked on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

inline constexpr int kApiVersion = 1;
inline constexpr std::uint64_t kMaxJsonBodyBytes = 1'048'576;
// The largest body of an import route (and of any request, as the library reads it).
inline constexpr std::uint64_t kMaxUploadBytes = 5'242'880;

// The message of an upload over kMaxUploadBytes, naming the limit in MB.
std::string upload_too_large_message();

// POST, PUT, DELETE and PATCH (exact, case-sensitive); every other method reads.
bool is_write_method(std::string_view method);

// An "X-API-Version" value the server accepts: empty, or a text whose leading
// integer (after white space and an optional sign, as the standard string-to-int
// conversion reads it) is 0 or 1. No digits or a number outside int: refused.
bool api_version_accepted(std::string_view header);

// A "Content-Length" value as the size gate reads it: leading white space skipped, an
// optional "+", then the leading decimal digits; no digits or an overflow reads as 0,
// and a negative number (which the HTTP library reads as a huge size) as UINT64_MAX.
std::uint64_t declared_body_length(std::string_view header);

// Paths limited only by the server's larger upload limit: at least 8 characters,
// ending in "/import".
bool is_import_path(std::string_view path);

// The time an upload of `bytes` gets beyond the request deadline: a second per 256 KiB
// begun, for at most kMaxUploadBytes.
std::chrono::seconds upload_time_allowance(std::uint64_t bytes);

// Endpoints that need no session: "/api/health" and "/api/update/check" with any
// method; POST to "/api/session", "/api/local/password", "/api/local/password/skip",
// "/api/local/remember" and "/api/login".
bool is_open_endpoint(std::string_view method, std::string_view path);

// The requests that open a session: POST to "/api/session", "/api/login" and
// "/api/local/remember".
bool is_sign_in_path(std::string_view method, std::string_view path);

// Writes served while the database file is damaged: signing in and out (so that an
// administrator reaches the restore wizard), the restore wizard itself, the manual backup
// (which refuses with its own reason) and the shutdown. Every other write is refused.
bool allowed_while_damaged(std::string_view method, std::string_view path);

// The one write served while writes are paused: the restore apply, which answers a retry
// of the confirmation that paused them with that confirmation's answer, and refuses any
// other while the maintenance is held.
bool allowed_while_paused(std::string_view method, std::string_view path);

// Paths reachable while the user must change the password.
bool allowed_during_password_change(std::string_view path);

}  // namespace vantri
