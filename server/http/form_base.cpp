/*
 * Extracts the "base" object from a request body and reads single typed fields from it, turning
 * bad shapes into INVALID_INPUT.
 */
#include "http/form_base.h"

#include "core/app_error.h"
#include "http/request_params.h"

namespace vantri {

namespace {

template <class T>
bool read_base_value(const nlohmann::json& base, const char* key, T& out) {
    // A missing key leaves out untouched, so callers must go by the result and not by the value.
    if (!base.contains(key)) return false;
    try {
        read_json_field(base, key, out);
    } catch (const nlohmann::json::exception&) {
        // Replaces the JSON library's exception with one that names the field at fault.
        throw AppError("INVALID_INPUT", std::string("表单原值（base）中的 ") + key + " 类型不正确");
    }
    return true;
}

}  // namespace

nlohmann::json form_base_of(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("base")) return nlohmann::json::object();
    const nlohmann::json& base = body["base"];
    if (!base.is_object()) throw AppError("INVALID_INPUT", "表单原值（base）应为对象");
    // Returns a copy, so the result does not depend on the body staying alive.
    return base;
}

bool read_form_base(const nlohmann::json& base, const char* key, std::string& out) {
    return read_base_value(base, key, out);
}
bool read_form_base(const nlohmann::json& base, const char* key, std::int64_t& out) {
    return read_base_value(base, key, out);
}
bool read_form_base(const nlohmann::json& base, const char* key, bool& out) { return read_base_value(base, key, out); }

}  // namespace vantri
