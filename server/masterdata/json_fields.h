// Reading the fields of a master-data request body. A body must be a JSON object; an
// absent key leaves the field as it is (its default), a present key must hold the
// field's JSON type. Type failures are the JSON library's own type errors (the HTTP edge
// answers them as internal errors with the library's text); a number that does not fit
// a signed 64-bit integer is an AppError INVALID_INPUT "数值超出范围: " + key. A
// fractional number is truncated toward zero. A key ending in "_cents" is money: beyond
// the money ceiling of core/money.h it is INVALID_INPUT "金额超出范围".
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vantri {

// Type error 306 "cannot use value() with <type>" when the body is not an object.
void require_json_object(const nlohmann::json& body);

void read_json_field(const nlohmann::json& body, const char* key, std::string& out);
void read_json_field(const nlohmann::json& body, const char* key, std::int64_t& out);
void read_json_field(const nlohmann::json& body, const char* key, bool& out);

}  // namespace vantri
