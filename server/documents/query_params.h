// Reading query parameters the way the document routes (and later route code) do: the
// first value of a repeated parameter counts, and a malformed integer is the caller's
// mistake (INVALID_INPUT "参数格式不正确: " + name), never silently a default.
#pragma once

#include <cstdint>
#include <climits>
#include <string>

#include <httplib.h>

namespace vantri {

// The first value of the parameter (possibly empty), or "" when the query lacks it.
std::string query_param(const httplib::Request& req, const std::string& name);

// `fallback` when the parameter is absent or empty; otherwise the whole value must be a
// base-10 int64: optional leading white space, an optional sign, digits and nothing after.
std::int64_t query_int(const httplib::Request& req, const std::string& name, std::int64_t fallback);

// The leading decimal integer of the parameter's first value, read like strtoll: leading
// white space and a sign allowed, reading stops at the first character that is not a digit
// ("12abc" is 12). `fallback` when the parameter is absent. No digit at all (an empty
// value included), or a number outside [min, max], raises INVALID_INPUT
// "参数格式不正确: " + name. The report and stock routes read their integers so.
std::int64_t query_int_leading(const httplib::Request& req, const std::string& name, std::int64_t fallback,
                               std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);

// The same reading, but never an error: `fallback` also when no number can be read or it
// lies beyond 64 bits. The audit-log routes read their integers so.
std::int64_t query_int_lenient(const httplib::Request& req, const std::string& name, std::int64_t fallback);

// Whether any of page, page_size, keyword, date_from, date_to, status, amount_min,
// amount_max is present (with any value, empty included).
bool wants_paged_list(const httplib::Request& req);

// The version an approval or reversal compares: the query's "version" read like strtoll
// from the start of its first value (text that is no number, or one beyond 64 bits,
// escapes as the standard library's error); else a JSON number "version" of an object
// body, cut toward zero; else -1 (no body, a body that is no JSON, no such number).
std::int64_t request_version(const httplib::Request& req);

}  // namespace vantri
