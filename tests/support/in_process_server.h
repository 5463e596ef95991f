// InProcessServer: an HttpServer with every route, running in this process over a freshly
// migrated database, bound on a port the system chooses, as the server tests and the
// benchmarks use it. Its clocks stand still until the test moves `clock`; `maintenance`
// reports the real backup facts and takes the real claim, and pauses writes while
// `writes_paused` is set, as a restore would; `stop_hook_runs` counts the runs of the
// server's stop hook (a route committing to the stop). The server is stopped when the object goes out of scope. Passwords set
// through it are hashed at kQuickPasswordHash.
#pragma once

#include "app/services.h"
#include "http/http_server.h"
#include "http/maintenance_seam.h"
#include "maintenance/backup/maintenance_status.h"
#include "support/accounts.h"
#include "support/migrated_db.h"
#include "support/test_clock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace vantri::test {

class MaintenanceStandIn final : public MaintenanceSeam {
public:
    explicit MaintenanceStandIn(MaintenanceStatus& real) : real_(real) {}
    bool claim(MaintenanceStep step) override { return real_.claim(step); }
    void release() override {
        writes_paused_flag.store(false);
        real_.release();
    }
    MaintenanceStep holder() const override { return real_.holder(); }
    bool writes_paused() const override { return writes_paused_flag.load(); }
    void pause_writes() override { writes_paused_flag.store(true); }
    nlohmann::json backup_health() const override { return real_.backup_health(); }

    std::atomic<bool> writes_paused_flag{false};

private:
    MaintenanceStatus& real_;
};

class InProcessServer {
public:
    InProcessServer() = default;
    ~InProcessServer() { stop_server(); }
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // Loads the role permissions, then builds, binds and starts the server; `mode` is
    // "local" or "server" (which listens on `host`).
    void start_server(const std::string& mode = "local", const std::string& launch_token = std::string(64, 'a'),
                      const std::string& host = "127.0.0.1");
    void stop_server() {
        if (server) server->stop();
    }

    // Routes a test adds after every real one (a GET would sit behind the web client's
    // catch-all), added by start_server.
    RouteList extra_routes;

    // Changes to the run's facts (update settings, arguments) before the server is built.
    std::function<void(ServerInfo&)> adjust_info;

    MigratedDb mdb;
    Services services{mdb.db(), kQuickPasswordHash};
    MaintenanceStatus maintenance_status{mdb.db(), mdb.path().parent_path() / "backups", false};
    MaintenanceStandIn maintenance{maintenance_status};
    TestClock clock;
    std::atomic<int> stop_hook_runs{0};
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

}  // namespace vantri::test
