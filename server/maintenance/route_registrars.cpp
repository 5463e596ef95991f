// Restore is not built yet: its routes answer 501 "NOT_IMPLEMENTED" behind the
// permission each will need. The manual backup registers nothing, so its path answers
// as unknown paths do. Each is replaced by the real one when it lands.
#include "maintenance/route_registrars.h"

#include "http/http_server.h"
#include "http/route_helpers.h"
#include "maintenance/update_routes.h"

namespace vantri {

namespace {

void not_available(const httplib::Request&, httplib::Response& res) {
    send_error(res, 501, "NOT_IMPLEMENTED", "该功能尚未提供");
}

}  // namespace

void register_maintenance_routes(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance) {
    register_update_routes(http, updater, db, maintenance);
    httplib::Server& s = http.router();
    s.Get("/api/restore/backups", guard("setting.read", not_available));
    s.Post("/api/restore/precheck", guard("setting.read", not_available));
    s.Post("/api/restore/apply", guard("setting.write", not_available));
    s.Get("/api/restore/result", guard("setting.read", not_available));
    s.Post("/api/restore/result/clear", guard("setting.write", not_available));
}

void register_manual_backup(httplib::Server&) {}

}  // namespace vantri
