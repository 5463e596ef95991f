// MaintenanceStatus: what backup, restore and update tell the HTTP side, through its
// maintenance seam. Built over the Db and the resolved backups directory; the owner of
// the running server keeps it until the HTTP server is gone. Writes are paused once an
// update installation asks for it; the backup facts are read afresh for every health
// answer.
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
    std::atomic<bool> writes_paused_{false};
};

}  // namespace vantri
