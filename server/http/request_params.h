// Reading what a request asks: its query parameters and the members of its JSON body. Each
// way of reading an integer that the routes rely on is a named policy here, so that a
// route says which one it reads with and two routes that read alike share it.
//
// Query: the first value of a repeated parameter counts. A date parameter is empty or a day
// of the calendar written "YYYY-MM-DD"; anything else is an AppError INVALID_INPUT naming
// the parameter. An integer policy decides what an absent parameter, an empty value, text
// after the digits ("12abc"), text without digits ("abc") and a number beyond the range
// give: the fallback, -1, an AppError INVALID_INPUT (the policy's sentence followed by the
// parameter's name), or the standard library's invalid_argument / out_of_range (which the
// server answers as an internal error).
//
// Body: a body read member by member must be a JSON object; an absent key leaves the field
// as it is, a present key must hold the field's JSON type. Type failures are the JSON
// library's own type errors (answered as internal errors with the library's text); a
// number that does not fit a signed 64-bit integer is an AppError INVALID_INPUT "数值超出范围:
// " + key. A fractional number is cut toward zero. A key ending in "_cents" is money: beyond
// the money ceiling of core/money.h it is INVALID_INPUT "金额超出范围".
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace vantri {

// ---- query ----

// The first value of the parameter (possibly empty), or "" when the query lacks it.
std::string query_param(const httplib::Request& req, const std::string& name);

// A date parameter: `absent` when the query lacks it, "" when it is given empty, else its
// first value, which must name a day of the calendar as "YYYY-MM-DD" (core/text/calendar.h);
// anything else is an AppError INVALID_INPUT "日期格式应为 YYYY-MM-DD: " + name.
std::string query_date(const httplib::Request& req, const std::string& name, const std::string& absent = {});

// How a query integer is read.
struct IntPolicy {
    enum class Digits {
        whole,     // optional white space, an optional sign, digits and nothing after
        leading,   // as strtoll: white space and a sign allowed, the digits up to the first other character
        standard,  // std::stoll: its own exceptions for no digits and out of range
    };
    enum class OnBad { refuse, fallback, minus_one };
    Digits digits;
    bool empty_is_absent;  // an empty value gives the fallback
    OnBad on_bad;          // no number, or one beyond the range
    const char* refusal;   // the INVALID_INPUT sentence of OnBad::refuse
};

namespace int_policy {
// Documents and most lists: "" is absent, "12abc" and "abc" refused.
inline constexpr IntPolicy kWhole{IntPolicy::Digits::whole, true, IntPolicy::OnBad::refuse, "参数格式不正确: "};
// Reports and stock: "12abc" is 12; "" and "abc" refused.
inline constexpr IntPolicy kLeading{IntPolicy::Digits::leading, false, IntPolicy::OnBad::refuse, "参数格式不正确: "};
// Audit log and item list: never an error, whatever cannot be read is the fallback.
inline constexpr IntPolicy kLenient{IntPolicy::Digits::leading, false, IntPolicy::OnBad::fallback, ""};
// The update check: "" is absent, whatever cannot be read is -1.
inline constexpr IntPolicy kUpdateQuery{IntPolicy::Digits::leading, true, IntPolicy::OnBad::minus_one, ""};
// Printing: as kLeading, with the printer's sentence.
inline constexpr IntPolicy kPrint{IntPolicy::Digits::leading, false, IntPolicy::OnBad::refuse, "参数不是合法数字："};
// Stock ledger, cost recalculation, document versions: std::stoll's reading and errors.
inline constexpr IntPolicy kStandard{IntPolicy::Digits::standard, false, IntPolicy::OnBad::refuse, ""};
}  // namespace int_policy

// The parameter read by `policy`; `fallback` when absent. A number outside [min, max] is a
// bad one (for policies other than kStandard).
std::int64_t query_int(const httplib::Request& req, const std::string& name, std::int64_t fallback,
                       const IntPolicy& policy, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);

// The direction of receivables (1) and payables (-1); 0 when not given.
struct DirectionPolicy {
    bool empty_is_given;  // a present empty value asks for receivables rather than nothing
    bool takes_ap_word;   // "AP" asks for payables as "-1" does
};

namespace direction_policy {
// Receivable and payable entries and the aging report: only absence gives 0.
inline constexpr DirectionPolicy kEntries{true, true};
// Settlements: only absence gives 0; only "-1" is payables.
inline constexpr DirectionPolicy kSettlements{true, false};
// The statement and the printed finance reports: an empty value is not given.
inline constexpr DirectionPolicy kStatement{false, true};
}  // namespace direction_policy

int query_direction(const httplib::Request& req, const DirectionPolicy& policy);

// True when the parameter's first value is "1".
bool query_flag(const httplib::Request& req, const std::string& name);

// The download a request asks for by its "format" parameter: exactly "csv" or "xlsx".
enum class DownloadFormat { none, csv, xlsx };
DownloadFormat download_format(const httplib::Request& req);
bool format_is_csv(const httplib::Request& req);
bool format_is_xlsx(const httplib::Request& req);

// Whether any of page, page_size, keyword, date_from, date_to, status, amount_min,
// amount_max is present (with any value, empty included).
bool wants_paged_list(const httplib::Request& req);

// The version an approval or reversal compares: the query's "version" read by kStandard;
// else a JSON number "version" of an object body, cut toward zero; else -1 (no body, a
// body that is no JSON, no such number).
std::int64_t request_version(const httplib::Request& req);

// ---- JSON body ----

// Type error 306 "cannot use value() with <type>" when the body is not an object.
void require_json_object(const nlohmann::json& body);

void read_json_field(const nlohmann::json& body, const char* key, std::string& out);
void read_json_field(const nlohmann::json& body, const char* key, std::int64_t& out);
void read_json_field(const nlohmann::json& body, const char* key, bool& out);

// As read_json_field, but true and false count as 1 and 0 (the settlement body).
void read_json_int_or_flag(const nlohmann::json& body, const char* key, std::int64_t& out);
// As read_json_field, but null, like absence of a value, gives -1 (a document line's tax rate).
void read_json_int_or_null(const nlohmann::json& body, const char* key, std::int64_t& out);

// A record id of the body: absent is 0, a fractional number is cut to its integer part.
// std::invalid_argument "请求体不是 JSON 对象" for a body that is no object, name + " 不是
// 数字" for anything else that is no number within 64 bits.
std::int64_t json_body_id(const nlohmann::json& body, const char* name);

// The ids of the array under `key`: integers as they are, strings holding a leading decimal
// number within 64 bits; every other element is skipped. Not an array: no ids.
std::vector<std::int64_t> json_id_list(const nlohmann::json& body, const char* key);

// A JSON number as an int, a fraction dropped; a value beyond int becomes the nearest int
// bound rather than wrapping round. A boolean, like any other JSON type, raises the
// library's type error.
int json_int_clamped(const nlohmann::json& value);

}  // namespace vantri
