/*
 * Copies single members of a JSON object into typed fields, leaving a field untouched when its key
 * is absent. Integers pass through read_integer for the range check, and money keys through a
 * second limit.
 */
#include "masterdata/json_fields.h"

#include <cmath>
#include <limits>

#include "core/app_error.h"
#include "core/money.h"

namespace vantri {

namespace {

// 2^63, exactly a double. A fractional number must lie strictly between -2^63 and 2^63:
// integers just below -2^63 are parsed as doubles and round to -2^63 itself.
constexpr double kInt64Bound = 9223372036854775808.0;

[[noreturn]] void out_of_range(const char* key) {
    throw AppError("INVALID_INPUT", std::string("数值超出范围: ") + key);
}

bool is_money_key(std::string_view key) { return key.ends_with("_cents"); }

std::int64_t read_integer(const nlohmann::json& value, const char* key) {
    // Converting a larger unsigned value would wrap: 9223372036854775807 passes,
    // 9223372036854775808 is refused.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out_of_range(key);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // The negated form also refuses NaN, for which both comparisons are false.
        if (!(number > -kInt64Bound && number < kInt64Bound)) out_of_range(key);
        return static_cast<std::int64_t>(std::trunc(number));
    }
    // A string, boolean or null ends here too and raises the library's type error.
    return value.get<std::int64_t>();
}

}  // namespace

void require_json_object(const nlohmann::json& body) {
    if (!body.is_object()) {
        throw nlohmann::json::type_error::create(
            306, std::string("cannot use value() with ") + body.type_name(), &body);
    }
}

void read_json_field(const nlohmann::json& body, const char* key, std::string& out) {
    // On a non-object, find returns end() and the default would silently stay, so callers need
    // require_json_object first.
    const auto it = body.find(key);
    if (it != body.end()) out = it->get<std::string>();
}

void read_json_field(const nlohmann::json& body, const char* key, std::int64_t& out) {
    const auto it = body.find(key);
    if (it == body.end()) return;
    const std::int64_t value = read_integer(*it, key);
    out = is_money_key(key) ? require_money_in_range(value) : value;
}

void read_json_field(const nlohmann::json& body, const char* key, bool& out) {
    const auto it = body.find(key);
    if (it != body.end()) out = it->get<bool>();
}

}  // namespace vantri
