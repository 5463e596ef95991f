#include "support/served_http.h"

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "support/accounts.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_sockets.h"

#include <cstdint>
#include <random>
#include <regex>

namespace vantri::test {

std::optional<AccessLink> wait_for_access_link(ServerProcess& server) {
    if (!server.wait_for_output(Stream::out, "当前构建未包含 WebView 壳")) return std::nullopt;
    static const std::regex lines(R"(服务地址: http://127\.0\.0\.1:(\d+)\n访问地址: http://127\.0\.0\.1:(\d+)/#t=([0-9a-f]{64})\n)");
    const std::string out = server.output(Stream::out);
    std::smatch m;
    if (!std::regex_search(out, m, lines) || m[1] != m[2]) return std::nullopt;
    return AccessLink{std::stoi(m[1]), m[3]};
}

std::optional<int> wait_for_service_port(ServerProcess& server) {
    if (!server.wait_for_output(Stream::out, "局域网访问时")) return std::nullopt;
    // A Windows server run straight from Linux under Wine ends its lines in CR LF.
    static const std::regex line(R"(服务地址: http://[^:/]+:(\d+)/\r?\n)");
    const std::string out = server.output(Stream::out);
    std::smatch m;
    if (!std::regex_search(out, m, line)) return std::nullopt;
    return std::stoi(m[1]);
}

SessionCookie trade_launch_token(const AccessLink& link) {
    const auto reply = HttpTestClient(link.port).post("/api/session", nlohmann::json{{"token", link.token}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return session_from(reply);
}

// Ports are drawn below the kernel's ephemeral range (32768 and up on Linux), so a
// standalone server started by another test, which binds port 0, cannot take the port
// between this check and the network-mode server's own bind.
int free_loopback_port() {
    static std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int candidate = range(pick);
        const TestSocket fd = open_tcp_socket();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(candidate));
        const bool free = fd >= 0 && bind_to(fd, addr);
        if (fd >= 0) close_test_socket(fd);
        if (free) return candidate;
    }
    return 0;
}

void seed_database(const ServerSandbox& sandbox, std::string_view sql) {
    std::filesystem::create_directories(sandbox.data_dir());
    Db db(sandbox.data_dir() / "app.db", 1);
    migrate(db);
    sql_write(db, sql);
}

}  // namespace vantri::test
