/*
 * Adds the maintenance routes to the server by handing its arguments on to register_update_routes.
 */
#include "maintenance/route_registrars.h"

#include "maintenance/update_routes.h"

namespace vantri {

void register_maintenance_routes(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance) {
    register_update_routes(http, updater, db, maintenance);
}

}  // namespace vantri
