// Reaching a vantri-server child over HTTP: the port and launch token it prints, the
// session that token buys, a free loopback port for network mode, and its database
// seeded before it starts.
#pragma once

#include "support/http_client.h"
#include "support/server_process.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantri::test {

struct AccessLink {
    int port = 0;
    std::string token;  // the launch token after "/#t="
};

// Waits for the standalone lines "服务地址: …" and "访问地址: …" and reads them.
std::optional<AccessLink> wait_for_access_link(ServerProcess& server);

// Trades the printed launch token for the administrator's session, as the page behind the
// access link does; the test fails when the server refuses.
SessionCookie trade_launch_token(const AccessLink& link);

// Waits for the network-mode line "服务地址: http://host:port/" and returns the port.
std::optional<int> wait_for_service_port(ServerProcess& server);

// A port on 127.0.0.1 that nothing listens on right now.
int free_loopback_port();

// Brings the sandbox's database to the latest schema before any server starts on it and
// plants rows with `sql`.
void seed_database(const ServerSandbox& sandbox, std::string_view sql);

}  // namespace vantri::test
