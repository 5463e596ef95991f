// Update is not built yet: its routes answer 501 "NOT_IMPLEMENTED" behind the permission
// each will need, until the real ones land.
#include "maintenance/route_registrars.h"

#include "http/route_helpers.h"

namespace vantri {

namespace {

void not_available(const httplib::Request&, httplib::Response& res) {
    send_error(res, 501, "NOT_IMPLEMENTED", "该功能尚未提供");
}

}  // namespace

void register_maintenance_routes(httplib::Server& s) {
    s.Get("/api/update/check", not_available);
    s.Get("/api/update/status", guard("setting.read", not_available));
    s.Post("/api/update/download", guard("setting.write", not_available));
    s.Post("/api/update/download/cancel", guard("setting.write", not_available));
    s.Post("/api/update/install", guard("setting.write", not_available));
}

}  // namespace vantri
