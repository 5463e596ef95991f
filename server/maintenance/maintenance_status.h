// MaintenanceStatus: what backup, restore and update tell the HTTP side, through its
// maintenance seam. Built over the Db and the resolved backups directory; the owner of
// the running server keeps it until the HTTP server is gone. Writes are paused from the
// moment a restore is staged (or an update installation begins) until the process ends.
// The backup facts are read afresh for every health answer, except that the writability
// probe never waits for the writer: while it is held (a long backup copy) the answer is
// the last one computed (true before the first). Thread-safe.
#pragma once

#include "http/maintenance_seam.h"

#include <atomic>
#include <filesystem>

namespace vantri {

class Db;

class MaintenanceStatus final : public MaintenanceSeam {
public:
    // `custom_dir`: [storage] backup_dir was given.
    MaintenanceStatus(Db& db, std::filesystem::path backup_dir, bool custom_dir);

    bool writes_paused() const override;
    void pause_writes() override;
    nlohmann::json backup_health() const override;

private:
    Db& db_;
    std::filesystem::path backup_dir_;
    bool custom_dir_;
    std::atomic<bool> paused_{false};
    mutable std::atomic<bool> last_writable_{true};
};

}  // namespace vantri
