// Service under hostile load, against a Release vantri-server process in network mode on
// 127.0.0.1, each scenario beside its own baseline measured in the same run:
//   1. Slow clients: 200 connections from 127.0.0.2, each trickling one header byte every
//      5 s (a closed one is reopened at once), while 127.0.0.1 asks GET /api/health every
//      50 ms. Reports the health latency (p50, p99, max) against the same requests with no
//      slow client, and how long after its first byte each slow connection was closed.
//   2. Login storm: 48 concurrent correct logins of 3 operators from 127.0.0.3–127.0.0.50,
//      while 127.0.0.1 creates units (POST /api/units). Reports each write's wait against
//      the same writes with no logins running.
//   3. The same storm from 127.0.0.1 itself, the writer's own address: its logins and its
//      writes share one peer's share of the workers.
// Usage: hostile_clients_bench [seconds of scenario 1, default 60]
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/served_http.h"
#include "support/server_process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

const std::string kPassword = "Bench-Secret-01";

// Negative, so it cannot be mistaken for a measured time. It is stored and compared unchanged,
// which makes the exact comparison in spread reliable.
constexpr double kFailed = -1;  // a request that got no good answer

// The figures have the unit of the values passed in: milliseconds for requests, seconds for
// connection lifetimes. The count leaves out failed requests.
struct Spread {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t count = 0;
    std::size_t failed = 0;
};

// Failures are counted and removed before sorting, since as -1 they would pull the percentiles
// down. If nothing succeeded, the times stay 0 and only the failed count tells.
Spread spread(std::vector<double> values) {
    Spread s;
    s.failed = static_cast<std::size_t>(std::count(values.begin(), values.end(), kFailed));
    std::erase(values, kFailed);
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.p50 = values[values.size() / 2];
    // With up to 100 values this is the last one, so p99 equals the maximum: 20 values give index
    // 19. With 200 values it is index 198, one below the maximum.
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.max = values.back();
    return s;
}

void print(const char* label, const Spread& s) {
    std::printf("  %-34s n=%-5zu p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  failed %zu\n", label, s.count, s.p50,
                s.p99, s.max, s.failed);
}

// Health requests from 127.0.0.1 every 50 ms for `seconds`; their latencies.
std::vector<double> health_latencies(int port, double seconds) {
    std::vector<double> out;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const HttpReply reply = HttpTestClient(port).get("/api/health");
        const double ms = Ms(Clock::now() - start).count();
        out.push_back(reply.status == 200 ? ms : kFailed);
        // The pause starts after the answer, so slow answers also thin out the samples: at 1 s per
        // answer there is about one request every 1.05 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
}

// Sends one request from the address the connection is bound to and reads until the server closes
// it. Returns 0 if that does not happen within 120 s.
int raw_status_of(RawConnection& connection, const std::string& method, const std::string& path,
                  const std::string& body, int port) {
    connection.send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
    const auto answer = connection.read_until_closed(std::chrono::seconds(120));
    return answer ? raw_status(*answer) : 0;
}

void slow_clients(int port, double seconds) {
    std::printf("== Slow clients: 200 connections from 127.0.0.2, a byte each per 5 s, %.0f s\n", seconds);
    // The baseline lasts 10 s whatever the argument says, and runs before any slow connection is
    // opened.
    print("health, no slow clients", spread(health_latencies(port, 10)));

    // An empty connection means the slot is to be opened in the current pass. The first byte's
    // time gives the lifetime, and next_byte says when another byte is due.
    struct Slow {
        std::unique_ptr<RawConnection> connection;
        Clock::time_point first_byte;
        Clock::time_point next_byte;
    };
    std::vector<Slow> slow(200);
    // Only the trickler thread writes this list, and it is read after the join, so it needs no
    // lock.
    std::vector<double> lifetimes;  // first byte to closing, seconds
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done) {
            const auto now = Clock::now();
            for (Slow& s : slow) {
                // A zero timeout makes this a poll: it yields a value once the server has closed
                // the connection and otherwise lets the loop go on to the next slot.
                if (s.connection && s.connection->read_until_closed(std::chrono::milliseconds(0))) {
                    // Connections still open when the scenario ends are not in the list, so the
                    // reported lifetimes cover closed ones only.
                    lifetimes.push_back(std::chrono::duration<double>(now - s.first_byte).count());
                    s.connection.reset();
                }
                if (!s.connection) {
                    s.connection = std::make_unique<RawConnection>("127.0.0.2", port);
                    s.connection->send("G");
                    s.first_byte = now;
                    s.next_byte = now + std::chrono::seconds(5);
                } else if (now >= s.next_byte) {
                    // After the G only more E bytes follow, with no line end, so the request line
                    // is never complete.
                    s.connection->send("E");
                    s.next_byte = now + std::chrono::seconds(5);
                }
            }
            // Closings are noticed once per pass, so a lifetime can be measured about 100 ms too
            // long, which is small beside figures printed in seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Gives the trickler time to open its connections, so that the first health requests already
    // meet the load.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<double> latencies = health_latencies(port, seconds);
    const Spread loaded = spread(latencies);
    // The flag has to be set before the join, or the trickler would never end, and the join has to
    // come before lifetimes is read.
    done = true;
    trickler.join();
    print("health, 200 slow connections", loaded);
    const Spread life = spread(lifetimes);
    std::printf("  slow connections closed: %zu, first byte to close p50 %.1f s, max %.1f s\n", life.count,
                life.p50, life.max);
    // Failed requests are -1 here and so are not counted as slow; they appear in the failed column
    // above.
    std::printf("  health answers over 1 s: %zu\n",
                static_cast<std::size_t>(std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 1000; })));
}

// Signs in as admin and, if the server demands a new password, changes it and goes on with the
// session from that answer. After such a change the old password no longer fits, so this is called
// once per server.
SessionCookie admin_session(int port) {
    const auto login = HttpTestClient(port).post(
        "/api/login", nlohmann::json{{"username", "admin"}, {"password", kPassword}}.dump());
    SessionCookie session = session_from(login);
    if (login.json().value("must_change_password", false)) {
        const auto changed = HttpTestClient(port).send_as(
            session, "POST", "/api/password/change",
            nlohmann::json{{"old_password", kPassword}, {"new_password", kPassword + "x"}}.dump());
        session = session_from(changed);
    }
    return session;
}

// Writes one unit after another, each waiting for the last answer. The callers pass starts of 0,
// 100, 200 and 300, which keeps the unit codes of the four series apart.
std::vector<double> unit_writes(int port, const SessionCookie& admin, int count, int first) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const HttpReply reply = HttpTestClient(port).send_as(
            admin, "POST", "/api/units",
            nlohmann::json{{"code", std::string("U").append(std::to_string(first + i))}, {"name", "单位"}}.dump());
        out.push_back(reply.status == 200 ? Ms(Clock::now() - start).count() : kFailed);
    }
    return out;
}

// 48 concurrent correct logins of op1-op3, login i from `address(i)`, while the
// administrator creates units from 127.0.0.1; `first` numbers the units.
void storm(int port, const SessionCookie& admin, const std::function<std::string(int)>& address, int first) {
    std::atomic<int> ok{0};
    std::atomic<int> busy{0};
    std::vector<std::thread> logins;
    const auto storm_start = Clock::now();
    std::atomic<double> last_login_ms{0};
    for (int i = 0; i < 48; ++i) {
        // The index is copied because the loop goes on changing it. Everything else is captured by
        // reference, which holds because all threads are joined before the function returns.
        logins.emplace_back([&, i] {
            RawConnection connection(address(i), port);
            const std::string body =
                nlohmann::json{{"username", std::string("op").append(std::to_string(1 + i % 3))}, {"password", kPassword}}.dump();
            const int status = raw_status_of(connection, "POST", "/api/login", body, port);
            if (status == 200) ++ok;
            // Any other status, including 0 for no answer, is in neither count, so the two need
            // not add up to 48.
            if (status == 503) ++busy;
            const double ms = Ms(Clock::now() - storm_start).count();
            double seen = last_login_ms.load();
            // Keeps the largest time without a lock: if another thread stored a value first, the
            // failed exchange reloads seen and the comparison is made again.
            while (ms > seen && !last_login_ms.compare_exchange_weak(seen, ms)) {
            }
        });
    }
    // Lets the logins reach the server first, so that the writes are measured while they are being
    // handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Spread during = spread(unit_writes(port, admin, 5, first));
    for (std::thread& t : logins) t.join();
    print("POST /api/units, during the storm", during);
    std::printf("  logins answered 200: %d of 48, 503 busy: %d, the last after %.0f ms\n", ok.load(), busy.load(),
                last_login_ms.load());
}

void login_storm(int port) {
    std::printf("== Login storm: 48 concurrent logins of 3 operators from 127.0.0.3-50\n");
    const SessionCookie admin = admin_session(port);
    // The operators must exist before the storm. The answers are not checked here; a refused
    // creation would show as logins not answered 200.
    for (int i = 1; i <= 3; ++i) {
        HttpTestClient(port).send_as(admin, "POST", "/api/users",
                                     nlohmann::json{{"username", std::string("op").append(std::to_string(i))},
                                                    {"display_name", "操作员"},
                                                    {"role", "operator"},
                                                    {"password", kPassword}}
                                         .dump());
    }
    print("POST /api/units, no logins", spread(unit_writes(port, admin, 20, 0)));
    storm(port, admin, [](int i) { return std::string("127.0.0.").append(std::to_string(3 + i)); }, 100);

    std::printf("== Login storm from the writer's own address: 48 concurrent logins from 127.0.0.1\n");
    // A fresh baseline for the second storm, taken once all logins of the first have ended.
    print("POST /api/units, no logins", spread(unit_writes(port, admin, 20, 200)));
    storm(port, admin, [](int) { return std::string("127.0.0.1"); }, 300);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
    ServerSandbox sandbox;
    // The password reaches the command through the environment and is removed afterwards, so the
    // server process started below does not inherit it.
    sandbox.env["VANTRI_PASSWORD"] = kPassword;
    sandbox.run({"--set-password", "admin"});
    sandbox.env.erase("VANTRI_PASSWORD");
    const int port = free_loopback_port();
    auto server = sandbox.start({"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)});
    // No request is sent until the server reports the expected port; otherwise the first
    // measurements would be failed connections.
    if (wait_for_service_port(*server) != port) {
        std::fprintf(stderr, "server did not start: %s\n", server->output(Stream::err).c_str());
        return 1;
    }
    slow_clients(port, seconds);
    login_storm(port);
    // The server is asked to stop and waited for, so it has exited before the sandbox it runs in
    // is destroyed.
    server->send_signal(SIGTERM);
    server->wait_exit();
    return 0;
}
