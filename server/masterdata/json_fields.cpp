#include "masterdata/json_fields.h"

#include <cmath>
#include <limits>

#include "core/app_error.h"

namespace vantri {

namespace {

// 2^63, exactly a double. A fractional number must lie strictly between -2^63 and 2^63:
// integers just below -2^63 are parsed as doubles and round to -2^63 itself.
constexpr double kInt64Bound = 9223372036854775808.0;

[[noreturn]] void out_of_range(const char* key) {
    throw AppError("INVALID_INPUT", std::string("数值超出范围: ") + key);
}

}  // namespace

void require_json_object(const nlohmann::json& body) {
    if (!body.is_object()) {
        throw nlohmann::json::type_error::create(
            306, std::string("cannot use value() with ") + body.type_name(), &body);
    }
}

void read_json_field(const nlohmann::json& body, const char* key, std::string& out) {
    const auto it = body.find(key);
    if (it != body.end()) out = it->get<std::string>();
}

void read_json_field(const nlohmann::json& body, const char* key, std::int64_t& out) {
    const auto it = body.find(key);
    if (it == body.end()) return;
    if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out_of_range(key);
        }
    } else if (it->is_number_float()) {
        const double value = it->get<double>();
        if (!(value > -kInt64Bound && value < kInt64Bound)) out_of_range(key);
        out = static_cast<std::int64_t>(std::trunc(value));
        return;
    }
    out = it->get<std::int64_t>();
}

void read_json_field(const nlohmann::json& body, const char* key, bool& out) {
    const auto it = body.find(key);
    if (it != body.end()) out = it->get<bool>();
}

}  // namespace vantri
