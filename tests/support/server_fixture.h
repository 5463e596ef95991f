// ServerFixture: an InProcessServer for a gtest fixture, with a client for it and
// short-cuts for users, sessions and sign-ins.
#pragma once

#include "http/http_server.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

namespace vantri {

namespace test {

class ServerFixture : public ::testing::Test, public InProcessServer {
protected:
    void TearDown() override { stop_server(); }

    Db& db() { return mdb.db(); }
    void exec(std::string_view sql) { sql_write(db(), sql); }
    HttpTestClient client() { return HttpTestClient(port); }
    // Sessions made on the server's clock.
    SessionCookie session_of(const std::string& username, const std::string& role) {
        return sign_in(db(), add_user(db(), username, role), 30, clock.clocks().wall);
    }
    SessionCookie admin_session() { return sign_in(db(), 1, 30, clock.clocks().wall); }
    // A request in the session kept in `admin` (which a fixture fills with admin_session()).
    HttpReply as_admin(const std::string& method, const std::string& path, const std::string& body = "") {
        return client().send_as(admin, method, path, body);
    }
    // POST /api/login with the name and password, and any further members of the body.
    HttpReply login(const std::string& username, const std::string& password,
                    nlohmann::json extra = nlohmann::json::object()) {
        extra["username"] = username;
        extra["password"] = password;
        return client().post("/api/login", extra.dump());
    }

    SessionCookie admin;
};

}  // namespace test
}  // namespace vantri
