// Helpers shared by the process tests: start a server that keeps running and wait
// until it answers on its port (it prints its address only once it has bound it; a
// standalone one: its access link) and will stop cleanly on SIGTERM; a fixture that serves a sandbox and signs in; and what
// the backup tests read back of a database file.
#pragma once

#include "core/db/db.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/server_process.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vantri::test {

// The last line of the start-up banner.
inline constexpr std::string_view kBannerEnd = "监听:     ";
// The line a server prints once its port is bound, in either mode; the banner comes
// earlier, before a staged restore, the migrations and the bind.
inline constexpr std::string_view kServingLine = "服务地址: http://";

inline void expect_serving(ServerProcess& server) {
    ASSERT_TRUE(server.wait_for_output(Stream::out, kServingLine))
        << server.output(Stream::out) << server.output(Stream::err);
    ASSERT_TRUE(server.wait_until_handles(SIGTERM));
}

// Reads a standalone server's access link into `link` once it is printed.
inline void expect_access_link(ServerProcess& server, AccessLink& link) {
    const auto found = wait_for_access_link(server);
    ASSERT_TRUE(found.has_value()) << server.output(Stream::out) << server.output(Stream::err);
    link = *found;
    ASSERT_TRUE(server.wait_until_handles(SIGTERM));
}

inline void expect_clean_stop(ServerProcess& server, int signo = SIGTERM) {
    server.send_signal(signo);
    const auto status = server.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, ExitStatus::with_code(0)) << server.output(Stream::err);
}

// A standalone server on a sandbox of its own, signed in as the administrator through
// its launch token; a server still running at the end must stop cleanly.
class ServedProcessTest : public ::testing::Test {
protected:
    // Starts the server on the sandbox's data directory and signs in with the launch token.
    void serve() {
        server = sandbox.start();
        ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
        session = trade_launch_token(link);
    }
    void stop() {
        expect_clean_stop(*server);
        server.reset();
    }
    void TearDown() override {
        if (server) expect_clean_stop(*server);
    }
    HttpReply call(const std::string& method, const std::string& path, const std::string& body = "") {
        return HttpTestClient(link.port).send_as(session, method, path, body);
    }

    ServerSandbox sandbox;
    std::unique_ptr<ServerProcess> server;
    AccessLink link;
    SessionCookie session;
};

// The path printed after `prefix` up to the next " (" or line end; empty when not printed.
inline std::string printed_path(const std::string& out, const std::string& prefix) {
    const auto at = out.find(prefix);
    if (at == std::string::npos) return {};
    const auto start = at + prefix.size();
    const auto end = out.find_first_of(" \n", start);
    return out.substr(start, end - start);
}

// The codes of the units A and B that the database file holds, in code order.
inline std::vector<std::string> units_in(const std::filesystem::path& file) {
    Db db(file, 1);
    return sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;");
}

}  // namespace vantri::test
