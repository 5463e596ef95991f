// Reaching a vantri-server child over HTTP: the port and launch token it prints, a
// free loopback port for network mode, and a connection to its database beside it.
#pragma once

#include "support/server_process.h"

#include <optional>
#include <string>

namespace vantri::test {

struct AccessLink {
    int port = 0;
    std::string token;  // the launch token after "/#t="
};

// Waits for the standalone lines "服务地址: …" and "访问地址: …" and reads them.
std::optional<AccessLink> wait_for_access_link(ServerProcess& server);

// Waits for the network-mode line "服务地址: http://host:port/" and returns the port.
std::optional<int> wait_for_service_port(ServerProcess& server);

// A port on 127.0.0.1 that nothing listens on right now.
int free_loopback_port();

}  // namespace vantri::test
