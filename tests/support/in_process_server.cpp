#include "support/in_process_server.h"

#include "app/route_aggregate.h"
#include "core/role_permissions.h"
#include "platform/memory_reuse.h"

namespace vantri::test {

void InProcessServer::start_server(const std::string& mode, const std::string& launch_token, const std::string& host) {
    platform::keep_freed_memory_for_reuse();  // as vantri-server's start does
    load_role_permissions(mdb.db());
    ServerInfo info;
    info.mode = mode;
    info.product_name = "岚跃进销存";
    info.version = "1.0.2";
    info.data_dir = mdb.path().parent_path().string();
    info.database_path = mdb.path().string();
    info.listen = mode == "server" ? host : "";
    // Runs after the defaults are filled in, so a test can override any of them before the server
    // is built from info.
    if (adjust_info) adjust_info(info);
    server = build_http_server(services, maintenance, info, launch_token, clock.clocks());
    server->add_routes(extra_routes);
    server->set_stop_hook([this] { ++stop_hook_runs; });
    port = server->bind(host, 0);
    server->start();
}

}  // namespace vantri::test
