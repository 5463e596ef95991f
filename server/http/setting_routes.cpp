// The settings routes: the application settings as one object, and a change that merges
// only the members sent into the stored settings before SettingService checks and
// stores them (auditing each changed key).
#include "http/route_registrars.h"

#include "core/settings.h"
#include "http/route_helpers.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace vantri {

namespace {

using json = nlohmann::json;

json settings_to_json(const SystemSettings& s) {
    return json{{"company", json{{"name", s.company_name}, {"phone", s.company_phone}, {"address", s.company_address}}},
                {"allow_negative_stock", s.allow_negative_stock},
                {"session_idle_minutes", s.session_idle_minutes},
                {"session_absolute_hours", s.session_absolute_hours},
                {"cost_basis", s.cost_basis},
                {"cost_basis_changed_at", s.cost_basis_changed_at}};
}

// A JSON number as an int, a fraction dropped. A value beyond int becomes the nearest
// int bound rather than wrapping round, so the range checks of the settings refuse it.
// Any other JSON type raises the library's type error.
int json_int(const json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : value.get<int>();
    }
    if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        return d >= static_cast<double>(INT_MAX) ? INT_MAX : d <= static_cast<double>(INT_MIN) ? INT_MIN
                                                                                               : static_cast<int>(d);
    }
    // The JSON library would read true as 1; a boolean is no number here.
    if (value.is_boolean()) throw json::type_error::create(302, "type must be number, but is boolean", &value);
    return value.get<int>();
}

// Members present in the body replace the current values; anything but an object merges
// nothing. cost_basis_changed_at is not settable.
SystemSettings settings_from_json(const json& body, SystemSettings s) {
    if (!body.is_object()) return s;
    if (const auto it = body.find("company"); it != body.end()) {
        s.company_name = it->value("name", s.company_name);
        s.company_phone = it->value("phone", s.company_phone);
        s.company_address = it->value("address", s.company_address);
    }
    if (const auto it = body.find("allow_negative_stock"); it != body.end()) s.allow_negative_stock = it->get<bool>();
    if (const auto it = body.find("session_idle_minutes"); it != body.end()) s.session_idle_minutes = json_int(*it);
    if (const auto it = body.find("session_absolute_hours"); it != body.end()) s.session_absolute_hours = json_int(*it);
    if (const auto it = body.find("cost_basis"); it != body.end()) s.cost_basis = it->get<std::string>();
    return s;
}

}  // namespace

void register_setting_routes(httplib::Server& server, SettingService& settings) {
    server.Get("/api/settings", guard("setting.read", [&settings](const httplib::Request&, httplib::Response& res) {
        send_json(res, settings_to_json(settings.load()));
    }));
    server.Put("/api/settings", guard("setting.write", [&settings](const httplib::Request& req, httplib::Response& res) {
        const SystemSettings current = settings.load();
        send_json(res, settings_to_json(settings.update(settings_from_json(parse_json_body(req), current))));
    }));
}

}  // namespace vantri
