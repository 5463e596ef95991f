/*
 * Turns query parameters and JSON body members into typed values, and keeps no state of its own.
 * query_int follows the policy it is given, while the 64-bit body fields go through json_integer,
 * which checks the range before converting. json_body_id, json_id_list and json_int_clamped each
 * treat unusable numbers differently: they throw, skip or clamp. Choosing among these readers
 * therefore decides whether bad input fails the request or passes quietly.
 */
#include "http/request_params.h"

#include "core/app_error.h"
#include "core/money.h"
#include "core/text/ascii_text.h"
#include "core/text/calendar.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace vantri {

namespace {

using json = nlohmann::json;

// 2^63, exactly a double. A fractional number must lie strictly between -2^63 and 2^63:
// integers just below -2^63 are parsed as doubles and round to -2^63 itself.
constexpr double kInt64Bound = 9223372036854775808.0;

[[noreturn]] void out_of_range(const char* key) {
    throw AppError("INVALID_INPUT", std::string("数值超出范围: ") + key);
}

// Only the suffix counts, underscore included: "total_cents" is money, "cents" is not.
bool is_money_key(std::string_view key) { return key.ends_with("_cents"); }

// The JSON library parses non-negative integers as unsigned, and reading 9223372036854775808 as
// signed would wrap, so that case is checked first. Signed integers need no check, and other types
// reach the last line, where the library raises its type error.
std::int64_t json_integer(const json& value, const char* key) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out_of_range(key);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Converting a double outside the range to an integer is undefined, so this test must
        // precede the cast. Written as a negation, it refuses NaN too. Within range, -2.7 becomes
        // -2.
        if (!(number > -kInt64Bound && number < kInt64Bound)) out_of_range(key);
        return static_cast<std::int64_t>(std::trunc(number));
    }
    return value.get<std::int64_t>();
}

}  // namespace

// ---- query ----

std::string query_param(const httplib::Request& req, const std::string& name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::string query_date(const httplib::Request& req, const std::string& name, const std::string& absent) {
    // `absent` is returned without the calendar check, so the caller may pass any text as its
    // default.
    if (!req.has_param(name)) return absent;
    std::string value = req.get_param_value(name);
    if (!value.empty() && !is_calendar_date(value)) throw AppError("INVALID_INPUT", "日期格式应为 YYYY-MM-DD: " + name);
    return value;
}

// A number outside [min, max] is handled just like unreadable text. For "12abc", kWhole refuses
// and kLeading gives 12; with a `max` of 10, kLeading refuses as well and kLenient gives the
// fallback.
std::int64_t query_int(const httplib::Request& req, const std::string& name, std::int64_t fallback,
                       const IntPolicy& policy, std::int64_t min, std::int64_t max) {
    if (!req.has_param(name)) return fallback;
    const std::string value = req.get_param_value(name);
    // Under a policy without empty_is_absent, an empty value goes on and counts as text without
    // digits.
    if (value.empty() && policy.empty_is_absent) return fallback;
    // Returns before the range test and on_bad, so `min`, `max` and the refusal sentence have no
    // effect under this policy. Text after the digits is ignored: "12abc" is 12.
    if (policy.digits == IntPolicy::Digits::standard) return std::stoll(value, nullptr, 10);
    const AfterNumber after =
        policy.digits == IntPolicy::Digits::whole ? AfterNumber::nothing : AfterNumber::anything;
    const std::optional<std::int64_t> number = leading_integer<std::int64_t>(value, after);
    if (number && *number >= min && *number <= max) return *number;
    switch (policy.on_bad) {
        case IntPolicy::OnBad::fallback: return fallback;
        case IntPolicy::OnBad::minus_one: return -1;
        // Leaves the switch for the throw below it.
        case IntPolicy::OnBad::refuse: break;
    }
    throw AppError("INVALID_INPUT", policy.refusal + name);
}

int query_direction(const httplib::Request& req, const DirectionPolicy& policy) {
    if (!req.has_param("direction")) return 0;
    const std::string value = req.get_param_value("direction");
    if (value.empty() && !policy.empty_is_given) return 0;
    // Whatever is not recognised as payables is 1: "abc" under each policy, and "AP" too under
    // kSettlements. An empty value gets here only when the policy counts it as given.
    return value == "-1" || (policy.takes_ap_word && value == "AP") ? -1 : 1;
}

bool query_flag(const httplib::Request& req, const std::string& name) { return query_param(req, name) == "1"; }

DownloadFormat download_format(const httplib::Request& req) {
    const std::string format = query_param(req, "format");
    if (format == "csv") return DownloadFormat::csv;
    if (format == "xlsx") return DownloadFormat::xlsx;
    return DownloadFormat::none;
}

bool format_is_csv(const httplib::Request& req) { return download_format(req) == DownloadFormat::csv; }

bool format_is_xlsx(const httplib::Request& req) { return download_format(req) == DownloadFormat::xlsx; }

bool wants_paged_list(const httplib::Request& req) {
    for (const char* name : {"page", "page_size", "keyword", "date_from", "date_to", "status", "amount_min", "amount_max"}) {
        if (req.has_param(name)) return true;
    }
    return false;
}

std::int64_t request_version(const httplib::Request& req) {
    // A version in the query wins even when it is bad: "abc" throws here, and the body is not
    // consulted.
    if (req.has_param("version")) return query_int(req, "version", -1, int_policy::kStandard);
    if (req.body.empty()) return -1;
    // Parsing without exceptions makes a malformed body a discarded value, which the object test
    // below turns into -1.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return -1;
    const auto it = body.find("version");
    // Other types are filtered out here, so the reader below raises no type error. A number beyond
    // 64 bits still throws, while 3.9 gives 3.
    if (it == body.end() || !it->is_number()) return -1;
    std::int64_t version = -1;
    read_json_field(body, "version", version);
    return version;
}

// ---- JSON body ----

void require_json_object(const json& body) {
    // Needed before the field readers: find() on an array or a scalar returns end(), so such a
    // body would otherwise pass as an object with all its keys absent.
    if (!body.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + body.type_name(), &body);
    }
}

void read_json_field(const json& body, const char* key, std::string& out) {
    const auto it = body.find(key);
    // A key that is present but null is not absence: the library raises a type error for it.
    if (it != body.end()) out = it->get<std::string>();
}

void read_json_field(const json& body, const char* key, std::int64_t& out) {
    const auto it = body.find(key);
    if (it == body.end()) return;
    // `out` is assigned only after the checks have passed, so a refused number leaves the caller's
    // value as it was.
    const std::int64_t value = json_integer(*it, key);
    out = is_money_key(key) ? require_money_in_range(value) : value;
}

void read_json_field(const json& body, const char* key, bool& out) {
    const auto it = body.find(key);
    if (it != body.end()) out = it->get<bool>();
}

void read_json_int_or_flag(const json& body, const char* key, std::int64_t& out) {
    const auto it = body.find(key);
    // Booleans are taken out first because the 64-bit reader raises a type error for them.
    if (it != body.end() && it->is_boolean()) {
        out = it->get<bool>() ? 1 : 0;
        return;
    }
    read_json_field(body, key, out);
}

// Only an explicit null gives -1; an absent key leaves `out` at whatever the caller set.
void read_json_int_or_null(const json& body, const char* key, std::int64_t& out) {
    const auto it = body.find(key);
    if (it != body.end() && it->is_null()) {
        out = -1;
        return;
    }
    read_json_field(body, key, out);
}

// An absent key gives 0, but a null one reaches the throw at the end.
std::int64_t json_body_id(const json& body, const char* name) {
    if (!body.is_object()) throw std::invalid_argument("请求体不是 JSON 对象");
    const auto it = body.find(name);
    if (it == body.end()) return 0;
    // is_number_integer holds for unsigned values too, so those above INT64_MAX are excluded here
    // and end in the throw.
    if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // The bounds lie inside the signed 64-bit range of about 9.223e18, so the cast is defined.
        // 5.9 gives 5.
        if (value >= -9.2e18 && value <= 9.2e18) return static_cast<std::int64_t>(value);
    }
    throw std::invalid_argument(std::string(name) + " 不是数字");
}

// Order and duplicates are kept: [7, "8", 3.0, null, 7] gives 7, 8, 7. Fractional JSON numbers are
// skipped even when their value is whole.
std::vector<std::int64_t> json_id_list(const json& body, const char* key) {
    std::vector<std::int64_t> ids;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return ids;
    for (const json& element : *it) {
        // Tested before is_number_integer, which is true for unsigned values as well and would let
        // one beyond the signed range wrap.
        if (element.is_number_unsigned()) {
            if (element.get<std::uint64_t>() <= INT64_MAX) ids.push_back(element.get<std::int64_t>());
        } else if (element.is_number_integer()) {
            ids.push_back(element.get<std::int64_t>());
        } else if (element.is_string()) {
            const auto value = leading_integer<std::int64_t>(element.get_ref<const std::string&>());
            if (value) ids.push_back(*value);
        }
    }
    return ids;
}

// Each number kind is compared in its own type before it is narrowed: 3000000000 gives 2147483647
// and -2.9 gives -2.
int json_int_clamped(const json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : value.get<int>();
    }
    if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // Both int bounds are exact as doubles, so the comparisons hold at the edges and the cast
        // sees only values that fit.
        return d >= static_cast<double>(INT_MAX) ? INT_MAX : d <= static_cast<double>(INT_MIN) ? INT_MIN
                                                                                               : static_cast<int>(d);
    }
    // The JSON library would read true as 1; a boolean is no number here.
    if (value.is_boolean()) throw json::type_error::create(302, "type must be number, but is boolean", &value);
    // Only null, strings, arrays and other non-numbers get this far, and the library raises its
    // type error for them.
    return value.get<int>();
}

}  // namespace vantri
