// What a save says it showed: the body's "base", an object that holds, for fields of the
// record, the value the form showed when it was opened. A field with a base is settled as
// core/form_base.h says: written only when the user changed it, refused (VERSION_CONFLICT,
// before anything is written) when it changed meanwhile too. Fields without a base are
// written as sent, so callers that send no base replace the record as before.
#pragma once

#include "core/form_base.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vantri {

// The body's "base"; an empty object when the body has none. INVALID_INPUT
// "表单原值（base）应为对象" when it is anything but an object.
nlohmann::json form_base_of(const nlohmann::json& body);

// The field's base, read like the field itself; false when the base has none.
// INVALID_INPUT "表单原值（base）中的 " + key + " 类型不正确" for a value of the wrong type.
bool read_form_base(const nlohmann::json& base, const char* key, std::string& out);
bool read_form_base(const nlohmann::json& base, const char* key, std::int64_t& out);
bool read_form_base(const nlohmann::json& base, const char* key, bool& out);

}  // namespace vantri
