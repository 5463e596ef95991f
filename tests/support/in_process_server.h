// InProcessServer: an HttpServer running in this process over a freshly migrated database,
// bound on a port the system chooses, as the server tests and the benchmarks use it. The
// server is stopped when the object goes out of scope. Passwords set through it are hashed
// at kQuickPasswordHash.
#pragma once

#include "app/services.h"
#include "http/server/http_server.h"
#include "support/accounts.h"
#include "support/migrated_db.h"

#include <memory>
#include <string>

namespace vantri::test {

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

    MigratedDb mdb;
    Services services{mdb.db(), kQuickPasswordHash};
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

}  // namespace vantri::test
