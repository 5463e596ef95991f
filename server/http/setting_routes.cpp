// The settings routes: the application settings as one object, and a change of the
// members sent. A change may carry in "base" the settings object as its page showed it
// (http/form_base.h): a member with a base is written only where the page's user changed
// it, and refused where it changed meanwhile; SettingService settles, checks and stores
// the change in one transaction (auditing each changed key).
#include "http/route_registrars.h"

#include "core/app_error.h"
#include "core/settings.h"
#include "http/form_base.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

#include <climits>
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

// The members present in the body are the values wanted; anything but an object changes
// nothing. A member of another type raises the JSON library's type error.
// cost_basis_changed_at is not settable.
void read_wanted(const json& body, SettingsChange& change) {
    if (!body.is_object()) return;
    if (const auto it = body.find("company"); it != body.end()) {
        const json& company = *it;
        if (!company.is_object()) {
            throw json::type_error::create(302, std::string("type must be object, but is ") + company.type_name(),
                                           &company);
        }
        if (company.contains("name")) change.company_name.wanted = company["name"].get<std::string>();
        if (company.contains("phone")) change.company_phone.wanted = company["phone"].get<std::string>();
        if (company.contains("address")) change.company_address.wanted = company["address"].get<std::string>();
    }
    if (const auto it = body.find("allow_negative_stock"); it != body.end()) {
        change.allow_negative_stock.wanted = it->get<bool>();
    }
    if (const auto it = body.find("session_idle_minutes"); it != body.end()) {
        change.session_idle_minutes.wanted = json_int_clamped(*it);
    }
    if (const auto it = body.find("session_absolute_hours"); it != body.end()) {
        change.session_absolute_hours.wanted = json_int_clamped(*it);
    }
    if (const auto it = body.find("cost_basis"); it != body.end()) change.cost_basis.wanted = it->get<std::string>();
}

template <class T>
void read_shown(const json& base, const char* key, std::optional<T>& shown) {
    if (T value{}; read_form_base(base, key, value)) shown = value;
}

void read_shown(const json& base, const char* key, std::optional<int>& shown) {
    if (std::int64_t value = 0; read_form_base(base, key, value)) {
        shown = static_cast<int>(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
    }
}

// The settings object the page showed, read from the body's "base" (same shape as the
// answer of GET); a member of another type is INVALID_INPUT.
void read_shown(const json& base, SettingsChange& change) {
    if (const auto it = base.find("company"); it != base.end()) {
        if (!it->is_object()) throw AppError("INVALID_INPUT", "表单原值（base）中的 company 类型不正确");
        read_shown(*it, "name", change.company_name.shown);
        read_shown(*it, "phone", change.company_phone.shown);
        read_shown(*it, "address", change.company_address.shown);
    }
    read_shown(base, "allow_negative_stock", change.allow_negative_stock.shown);
    read_shown(base, "session_idle_minutes", change.session_idle_minutes.shown);
    read_shown(base, "session_absolute_hours", change.session_absolute_hours.shown);
    read_shown(base, "cost_basis", change.cost_basis.shown);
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
             const json body = parse_json_body(req);
             SettingsChange change;
             read_wanted(body, change);
             read_shown(form_base_of(body), change);
             send_json(res, settings_to_json(settings.update(change)));
         }},
    };
}

}  // namespace vantri
