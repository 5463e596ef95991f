// What the HTTP side asks of backup, restore and update, which live above it: which step
// holds the server's maintenance (a restore apply or an update installation, one at a
// time), whether writes are paused (the gate then refuses them), and the backup facts of
// the health answer. The owner of the running server hands the HTTP server one
// implementation; it outlives the server. Thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vantri {

enum class MaintenanceStep { none, restore, update };

// What the server is busy with while `step` holds the maintenance, for refusals.
inline std::string maintenance_step_text(MaintenanceStep step) {
    return step == MaintenanceStep::update ? "正在安装更新" : "正在进行数据库恢复";
}

class MaintenanceSeam {
public:
    virtual ~MaintenanceSeam() = default;

    // One step at a time: true when `step` now holds the maintenance, false when a step
    // already does (holder() names it). A step that ends without stopping the server gives
    // it back with release(), which also resumes writes; otherwise it is held until the
    // process ends.
    virtual bool claim(MaintenanceStep step) = 0;
    virtual void release() = 0;
    virtual MaintenanceStep holder() const = 0;

    virtual bool writes_paused() const = 0;
    // From now until release() or the process ends, writes are refused (a restore is
    // being staged, or an update installation is about to stop the server).
    virtual void pause_writes() = 0;

    // The "backup" object of GET /api/health.
    virtual nlohmann::json backup_health() const = 0;
};

// A claim held for the scope of a route: given back when the scope ends unless kept.
class MaintenanceClaim {
public:
    MaintenanceClaim(MaintenanceSeam& seam, MaintenanceStep step) : seam_(seam), held_(seam.claim(step)) {
        if (!held_) holder_ = seam.holder();
    }
    ~MaintenanceClaim() {
        if (held_ && !kept_) seam_.release();
    }
    MaintenanceClaim(const MaintenanceClaim&) = delete;
    MaintenanceClaim& operator=(const MaintenanceClaim&) = delete;

    bool held() const { return held_; }
    // The step goes on until the process ends.
    void keep() { kept_ = true; }
    // The refusal of a route whose claim was not granted.
    std::string refusal() const { return maintenance_step_text(holder_) + "，请等待程序重启后再试"; }

private:
    MaintenanceSeam& seam_;
    bool held_;
    bool kept_ = false;
    MaintenanceStep holder_ = MaintenanceStep::none;  // the step holding it when refused
};

}  // namespace vantri
