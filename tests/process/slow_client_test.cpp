// Slow and hostile clients against the real vantri-server process in network mode: a
// peer that holds many connections open, trickling its requests a byte at a time, never
// stops others from being served, and each of its connections is closed once its
// request's time is up.
#include "serving.h"

#include "support/http_client.h"
#include "support/raw_connection.h"

#include <memory>
#include <vector>

using namespace vantri;
using namespace vantri::test;

TEST(SlowClients, APeerTricklingManyRequestsNeitherBlocksOthersNorKeepsItsConnections) {
    ServerSandbox sandbox;
    const int port = free_loopback_port();
    auto server = sandbox.start({"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)});
    ASSERT_EQ(wait_for_service_port(*server), port) << server->output(Stream::err);

    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>("127.0.0.2", port));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("GET /api/health HTTP/1.1\r\nX-Slow: "));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HttpTestClient(port).get("/api/health").status, 200);

    // Keep trickling (a byte per connection, then a short wait for its closing); the server must close every one of them (bounded only by a
    // generous limit well past the request deadline).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t open = slow.size();
    while (open > 0 && std::chrono::steady_clock::now() < give_up) {
        open = 0;
        for (auto& connection : slow) {
            if (!connection) continue;
            if (!connection->send("a") || connection->read_until_closed(std::chrono::milliseconds(20))) {
                connection.reset();
            } else {
                ++open;
            }
        }
        if (open > 0) {
            EXPECT_EQ(HttpTestClient(port).get("/api/health").status, 200);
        }
    }
    EXPECT_EQ(open, 0u) << "connections the server kept open";
    expect_clean_stop(*server);
}
