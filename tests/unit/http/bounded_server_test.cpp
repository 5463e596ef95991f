/*
 * Exercises the server's limits on time and workers, first over real loopback connections and then
 * on the scheduler alone. The fixture runs a server on its own thread at a port the system picks;
 * clients send raw bytes so that they can stop halfway through a request. The scheduler tests hand
 * it one end of a socket pair and use latches to hold a handler at a known point. Where a handler
 * waits on a latch, the test must release it before the scheduler goes out of scope.
 */
#include "http/bounded_server.h"

#include "http/deadline_stream.h"

#include "support/http_client.h"
#include "support/raw_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantri {
namespace {

using namespace std::chrono_literals;

using test::RawConnection;

// GET /hello sent from `peer` in one piece: the whole answer, or nothing when the server
// did not close within the client's limit.
std::optional<std::string> hello_from(const std::string& peer, int port) {
    // The server closes after its answer, so reading until the close yields the complete reply
    // without parsing its length.
    RawConnection connection(peer, port);
    if (!connection.connected() || !connection.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n")) return std::nullopt;
    return connection.read_until_closed();
}

// A plain connection to 127.0.0.1:port that has sent `bytes`; -1 when that fails.
int connect_and_send(int port, std::string_view bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A short send counts as failure too, so a caller holding a valid descriptor knows that all
    // its bytes were handed over. The caller then owns the descriptor and closes it.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// What one receive returns once bytes arrive (within 10 s), or "" when none do.
std::string receive_once(int fd) {
    pollfd entry{fd, POLLIN, 0};
    // With one descriptor, poll returns 1 when there are bytes or the peer has closed, 0 on the
    // time-out and -1 on error.
    if (::poll(&entry, 1, 10'000) != 1) return {};
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A closed connection gives 0 and so also ends up as "", which is what stops callers that
    // receive in a loop.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Runs one server per test. The handlers count their calls in an atomic because they run on the
// server's threads while the test reads the count.
class BoundedServerTest : public ::testing::Test {
protected:
    void start(ConnectionLimits limits) {
        server = std::make_unique<BoundedServer>(std::move(limits));
        server->Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            ++served;
            res.set_content("hello " + req.remote_addr, "text/plain");
        });
        server->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++served;
            res.set_content(req.body, "text/plain");
        });
        // Port 0 lets the system choose a free port. Binding happens here, before the thread
        // starts, so that the port is known to the test when start returns.
        port = server->bind_listener("127.0.0.1", 0);
        // A failed assertion leaves this function before the thread exists, which is why TearDown
        // asks whether it is joinable.
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server->listen_after_bind(); });
    }
    void TearDown() override {
        // The listener thread stays in listen_after_bind until the server is stopped, so joining
        // first would never return.
        if (server) server->stop();
        if (listener.joinable()) listener.join();
    }

    std::unique_ptr<BoundedServer> server;
    std::thread listener;
    int port = 0;
    std::atomic<int> served{0};
};

TEST_F(BoundedServerTest, AnswersOneRequestPerConnectionWithThePeersAddress) {
    start({});
    test::HttpTestClient client(port);
    const test::HttpReply reply = client.get("/hello");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hello 127.0.0.1");
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_EQ(client.post("/echo", std::string(100'000, 'x')).body.size(), 100'000u);

    // A different loopback address as the source shows that the handler sees the real peer
    // address, not a fixed one.
    const auto answer = hello_from("127.0.0.9", port);
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("hello 127.0.0.9"), std::string::npos);
}

TEST_F(BoundedServerTest, TheHeadOfAnAnswerLeavesWithItsBody) {
    start({});
    const int fd = connect_and_send(port, "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_GE(fd, 0);
    // One receive only: if the head were sent ahead of the body, this could return the head alone
    // and the check of its ending would fail.
    const std::string first = receive_once(fd);
    ::close(fd);
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
    EXPECT_TRUE(first.ends_with("\r\n\r\nhello 127.0.0.1")) << "the first bytes to arrive: " << first;

    // An answer without a body still goes out whole before the connection closes.
    RawConnection head("127.0.0.1", port);
    ASSERT_TRUE(head.send("HEAD /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = head.read_until_closed();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 OK\r\n")) << *answer;
    // An answer to HEAD carries no body, so the blank line after the headers must be the last
    // thing received.
    EXPECT_TRUE(answer->ends_with("\r\n\r\n")) << *answer;
}

TEST_F(BoundedServerTest, AnInterimContinueReachesTheClientBeforeItsBodyIsAwaited) {
    start({});
    const int fd =
        connect_and_send(port, "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    ASSERT_GE(fd, 0);
    // Bounded only by receive_once's own limit: a held-back interim answer hangs here.
    EXPECT_EQ(receive_once(fd), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_EQ(::send(fd, "hello", 5, 0), 5);
    std::string answer;
    // Collects pieces until the server closes, since the final answer may arrive in more than one
    // receive.
    for (std::string more = receive_once(fd); !more.empty(); more = receive_once(fd)) answer += more;
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nhello")) << answer;
}

TEST_F(BoundedServerTest, ARequestTricklingInIsClosedAtItsDeadlineWhateverItSends) {
    ConnectionLimits limits;
    limits.request_deadline = 300ms;
    start(limits);
    // The first request stalls inside its headers, the second has a whole head and stalls in its
    // body; the same deadline has to cover both phases.
    for (const std::string& head : {std::string("GET /hello HTTP/1.1\r\nX-Slow: "),
                                    std::string("POST /echo HTTP/1.1\r\nContent-Length: 1000\r\n\r\n")}) {
        SCOPED_TRACE(head);
        RawConnection slow("127.0.0.1", port);
        ASSERT_TRUE(slow.connected());
        ASSERT_TRUE(slow.send(head));
        // One byte every 50 ms never lets a per-read time-out fire; the deadline does.
        std::optional<std::string> answer;
        // At up to 50 ms a round, 400 rounds give the server about 20 s, far beyond its 300 ms
        // deadline, before the test gives up.
        for (int i = 0; i < 400 && slow.send("a"); ++i) {
            answer = slow.read_until_closed(50ms);
            if (answer) break;
        }
        ASSERT_TRUE(answer.has_value()) << "the server kept the trickling connection open";
    }
    // Not even the POST with its complete head reached a handler, because its body never reached
    // 1000 bytes.
    EXPECT_EQ(served.load(), 0);
}

TEST_F(BoundedServerTest, APreRoutingHandlerRunsBeforeTheBodyAndCanGiveItMoreTime) {
    ConnectionLimits limits;
    limits.request_deadline = 300ms;
    // Built by hand because start begins listening at once and leaves no moment to install the
    // pre-routing handler.
    server = std::make_unique<BoundedServer>(limits);
    server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // At this point the head has been read and the path is known, but the body has not been
        // awaited, so the longer deadline comes in time for it. Unhandled lets normal routing go
        // on to the POST handler.
        if (req.path == "/upload") extend_request_deadline(30s);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server->Post("/upload", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    port = server->bind_listener("127.0.0.1", 0);
    listener = std::thread([this] { server->listen_after_bind(); });

    RawConnection upload("127.0.0.1", port);
    ASSERT_TRUE(upload.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 8\r\n\r\n"));
    // Well past the first deadline, one byte at a time.
    for (const char byte : std::string("slowbody")) {
        // Eight waits of 100 ms make about 800 ms, well over the original 300 ms, so without the
        // extension the connection would close during this loop.
        EXPECT_FALSE(upload.read_until_closed(100ms).has_value()) << "closed before the body arrived";
        ASSERT_TRUE(upload.send(std::string(1, byte)));
    }
    const auto answer = upload.read_until_closed();
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("slowbody"), std::string::npos);
}

TEST_F(BoundedServerTest, OnePeerHoldsAtMostItsShareOfTheWorkers) {
    ConnectionLimits limits;
    // Long enough that the half-sent requests cannot expire and free their workers while the other
    // peers are being served.
    limits.request_deadline = 120s;
    limits.workers = 4;
    limits.per_peer_share = 2;
    start(limits);
    // 127.0.0.2 opens more half-sent requests than there are workers.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<RawConnection>("127.0.0.2", port));
        ASSERT_TRUE(held.back()->connected());
        // The blank line that ends the head is missing, so a worker that takes this connection
        // stays busy reading it.
        ASSERT_TRUE(held.back()->send("GET /hello HTTP/1.1\r\n"));
    }
    // Other peers are still served (only the client's own time-out bounds this).
    for (const char* peer : {"127.0.0.1", "127.0.0.3"}) {
        const auto answer = hello_from(peer, port);
        ASSERT_TRUE(answer.has_value()) << peer << " was not served while 127.0.0.2 held its share";
        EXPECT_NE(answer->find(std::string("hello ") + peer), std::string::npos);
    }
    // Its held-back connections are served as its own workers come free.
    for (auto& connection : held) connection->send("Host: x\r\n\r\n");
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto answer = held[i]->read_until_closed();
        ASSERT_TRUE(answer.has_value()) << "connection " << i;
        EXPECT_NE(answer->find("hello 127.0.0.2"), std::string::npos);
    }
}

// Three connections of one peer with a share of one: the first occupies the share, the other two
// outlast their 100 ms deadline while waiting. The one with half a head is closed unanswered, the
// one with a whole head is still served.
TEST(ConnectionScheduler, AConnectionStillWaitingAtItsDeadlineIsClosedUnlessItsHeadArrivedWhole) {
    int held_pair[2];
    int partial_pair[2];
    int whole_pair[2];
    // Element 0 of each pair goes to the scheduler, element 1 plays the client.
    for (int* pair : {held_pair, partial_pair, whole_pair}) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The bytes are sent before the sockets are submitted, so the scheduler finds them there
    // whenever it looks.
    for (const auto& [socket, bytes] : {std::pair<int, std::string_view>{partial_pair[1], "GET / HTTP/1.1\r\nHost:"},
                                         {whole_pair[1], "GET / HTTP/1.1\r\nHost: x\r\n\r\n"}}) {
        ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    std::latch release(1);
    std::latch whole_served(1);
    std::mutex mutex;
    std::vector<int> served;
    {
        // Two workers but a share of one: a worker is free all along, so what holds the later
        // connections back is the peer's share.
        ConnectionScheduler scheduler(2, 1, [&](const PendingConnection& c) {
            {
                std::lock_guard lock(mutex);
                served.push_back(c.socket);
            }
            // Keeps the first handler, and with it the peer's share, in use until the test has
            // seen the partial connection close.
            if (c.socket == held_pair[0]) release.wait();
            if (c.socket == whole_pair[0]) whole_served.count_down();
            platform::close_socket(c.socket);
        });
        const auto now = std::chrono::steady_clock::now();
        scheduler.submit({held_pair[0], "peer", now + 60s});
        // The peer's share is taken: these two wait past their deadline.
        scheduler.submit({partial_pair[0], "peer", now + 100ms});
        scheduler.submit({whole_pair[0], "peer", now + 100ms});
        pollfd entry{partial_pair[1], POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, 10'000), 1);
        char byte;
        // End of stream gives 0 and a reset gives -1; a result of 1 would mean that an answer byte
        // had been sent.
        EXPECT_LE(::recv(partial_pair[1], &byte, 1, 0), 0) << "closed without an answer";
        release.count_down();
        // Waiting inside the scope means the result does not depend on what the scheduler does
        // with waiting connections when it is destroyed.
        whole_served.wait();  // bounded by the test's own time-out
    }
    // The partial socket is absent, so it never reached the handler. Both entries were added
    // before whole_served was counted down, so they are visible here.
    EXPECT_EQ(served, (std::vector<int>{held_pair[0], whole_pair[0]}));
    // Only the client ends are left to close; the other ends were closed by the handler or, for
    // the partial one, by the scheduler.
    for (int* pair : {held_pair, partial_pair, whole_pair}) ::close(pair[1]);
}

}  // namespace
}  // namespace vantri

namespace vantri {
namespace {

TEST(ConnectionScheduler, AWorkerWaitingOnOtherWorkStandsAsideForTheNextConnection) {
    int pairs[3][2];
    for (auto& pair : pairs) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::latch release(1);
    std::latch all_served(3);
    {
        // One worker: the two waiting connections are served only because it stands aside.
        ConnectionScheduler scheduler(1, 0, [&](const PendingConnection& c) {
            // Counted before the wait, and release comes only after all three counts. So both
            // "waits" handlers must be blocked at the same time as the plain one is reached, which
            // a single worker could not do without standing aside.
            all_served.count_down();
            if (c.peer == "waits") {
                // Stays in force until the end of this block, that is, for the whole wait.
                const StandAside aside;
                release.wait();
            }
            platform::close_socket(c.socket);
        });
        const auto later = std::chrono::steady_clock::now() + 60s;
        scheduler.submit({pairs[0][0], "waits", later});
        scheduler.submit({pairs[1][0], "waits", later});
        scheduler.submit({pairs[2][0], "plain", later});
        all_served.wait();  // bounded by the test's own time-out: a lost worker hangs here
        release.count_down();
    }
    for (auto& pair : pairs) ::close(pair[1]);
}

}  // namespace
}  // namespace vantri

namespace vantri {
namespace {

// Unlike the test before, nothing is queued when the worker stands aside, so the replacement has
// to be found when the next connection is submitted.
TEST(ConnectionScheduler, AConnectionArrivingWhileEveryWorkerStandsAsideGetsAWorkerOfItsOwn) {
    int pairs[2][2];
    for (auto& pair : pairs) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::latch aside(1);
    std::latch release(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool plain_served = false;
    bool served_while_aside = false;
    {
        // One worker, of one peer with a share of one: it stands aside with nothing waiting,
        // so no worker was started for later connections, not even of its own peer.
        ConnectionScheduler scheduler(1, 1, [&](const PendingConnection& c) {
            if (c.socket == pairs[0][0]) {
                const StandAside standing;
                // Signalled after StandAside has been constructed, so the second submit is certain
                // to find the worker already aside.
                aside.count_down();
                release.wait();
            } else {
                std::lock_guard lock(mutex);
                plain_served = true;
                changed.notify_all();
            }
            platform::close_socket(c.socket);
        });
        const auto later = std::chrono::steady_clock::now() + 60s;
        scheduler.submit({pairs[0][0], "peer", later});
        aside.wait();
        scheduler.submit({pairs[1][0], "peer", later});
        {
            std::unique_lock lock(mutex);
            // Returns false after 60 s instead of hanging. The result is kept and checked later,
            // so that the first handler is released in either case.
            served_while_aside = changed.wait_for(lock, 60s, [&] { return plain_served; });
        }
        // Without this the first handler would still be blocked when the scheduler is destroyed at
        // the end of the scope.
        release.count_down();
    }
    EXPECT_TRUE(served_while_aside);
    for (auto& pair : pairs) ::close(pair[1]);
}

}  // namespace
}  // namespace vantri
