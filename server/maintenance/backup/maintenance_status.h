// MaintenanceStatus: what backup, restore and update tell the HTTP side, through its
// maintenance seam. Built over the Db and the resolved backups directory; the owner of
// the running server keeps it until the HTTP server is gone. One step at a time claims
// the maintenance (a restore apply or an update installation); writes are paused from the
// moment it is about to stop the server until the process ends, or until a step that
// failed gives the claim back.
// The backup facts (status file, number of backup files, whether the daily backup is due,
// and as the last failure a daily backup skipped for a held lock since the last recorded one)
// are kept in memory and read again only when something in the backups directory changed
// (a backup run by this or another process, a file added or removed by hand) or the day
// turned. The writability probe runs at most once a second and never waits for the
// writer: between probes, and while a write holds the writer, the answer is the last one
// computed (true before the first). Thread-safe.
#pragma once

#include "http/maintenance_seam.h"
#include "platform/directory_watch.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace vantri {

class Db;

class MaintenanceStatus final : public MaintenanceSeam {
public:
    // `custom_dir`: [storage] backup_dir was given.
    MaintenanceStatus(Db& db, std::filesystem::path backup_dir, bool custom_dir);

    bool claim(MaintenanceStep step) override;
    void release() override;
    MaintenanceStep holder() const override;
    bool writes_paused() const override;
    void pause_writes() override;
    nlohmann::json backup_health() const override;

private:
    nlohmann::json backup_facts() const;

    Db& db_;
    std::filesystem::path backup_dir_;
    bool custom_dir_;
    std::atomic<MaintenanceStep> holder_{MaintenanceStep::none};
    std::atomic<bool> paused_{false};
    mutable std::atomic<bool> last_writable_{true};
    mutable std::atomic<std::int64_t> probed_at_{0};  // steady clock, ns; 0: never
    mutable std::mutex facts_mutex_;
    mutable platform::DirectoryWatch watch_;
    mutable std::string facts_day_;
    mutable nlohmann::json facts_;
};

}  // namespace vantri
