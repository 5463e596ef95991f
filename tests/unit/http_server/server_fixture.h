// An HttpServer running in the test process over a freshly migrated database, bound to
// 127.0.0.1 on a port the system chooses, with a client for it.
#pragma once

#include "app/services.h"
#include "core/role_permissions.h"
#include "http/server/http_server.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantri {

// Reaches the server's flags the way a restore or update installation would.
class HttpServerTestAccess {
public:
    static void set_maintenance(HttpServer& server) { server.maintenance = true; }
    static void expire_launch_token(HttpServer& server) {
        server.launch_deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    }
};

namespace test {

class ServerFixture : public ::testing::Test {
protected:
    // Builds, binds and starts the server; `mode` is "local" or "server".
    void start_server(const std::string& mode = "local", const std::string& launch_token = std::string(64, 'a'),
                      const std::string& host = "127.0.0.1") {
        load_role_permissions(db());
        ServerInfo info;
        info.mode = mode;
        info.product_name = "岚跃进销存";
        info.version = "1.0.2";
        info.data_dir = mdb.path().parent_path().string();
        info.database_path = mdb.path().string();
        info.listen = mode == "server" ? host : "";
        server = std::make_unique<HttpServer>(services, info, launch_token);
        port = server->bind(host, 0);
        server->start();
    }

    void TearDown() override {
        if (server) server->stop();
    }

    Db& db() { return mdb.db(); }
    void exec(std::string_view sql) { sql_write(db(), sql); }
    HttpTestClient client() { return HttpTestClient(port); }
    SessionCookie session_of(const std::string& username, const std::string& role) {
        return sign_in(db(), add_user(db(), username, role));
    }
    SessionCookie admin_session() { return sign_in(db(), 1); }

    MigratedDb mdb;
    Services services{mdb.db()};
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

}  // namespace test
}  // namespace vantri
