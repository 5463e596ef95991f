// The settings routes: the application settings as one object, and a change that merges
// only the members sent into the stored settings before SettingService checks and
// stores them (auditing each changed key).
#include "http/route_registrars.h"

#include "core/settings.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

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
    if (const auto it = body.find("session_idle_minutes"); it != body.end()) s.session_idle_minutes = json_int_clamped(*it);
    if (const auto it = body.find("session_absolute_hours"); it != body.end()) s.session_absolute_hours = json_int_clamped(*it);
    if (const auto it = body.find("cost_basis"); it != body.end()) s.cost_basis = it->get<std::string>();
    return s;
}

}  // namespace

RouteList setting_routes(SettingService& settings) {
    return {
        {Method::Get, "/api/settings", "setting.read",
         [&settings](const httplib::Request&, httplib::Response& res) {
             send_json(res, settings_to_json(settings.load()));
         }},
        {Method::Put, "/api/settings", "setting.write",
         [&settings](const httplib::Request& req, httplib::Response& res) {
             const SystemSettings current = settings.load();
             send_json(res, settings_to_json(settings.update(settings_from_json(parse_json_body(req), current))));
         }},
    };
}

}  // namespace vantri
