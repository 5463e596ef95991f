// What the HTTP side asks of backup, restore and update, which live above it: whether a
// restore or an update installation holds the database (the gate then refuses writes),
// the switch that says so, and the backup facts of the health answer. The owner of the
// running server hands the HTTP server one implementation; it outlives the server.
// Thread-safe.
#pragma once

#include <nlohmann/json.hpp>

namespace vantri {

class MaintenanceSeam {
public:
    virtual ~MaintenanceSeam() = default;

    virtual bool writes_paused() const = 0;
    // From now until the process ends, writes are refused (a restore was staged, or an
    // update installation is about to stop the server).
    virtual void pause_writes() = 0;

    // The "backup" object of GET /api/health.
    virtual nlohmann::json backup_health() const = 0;
};

}  // namespace vantri
