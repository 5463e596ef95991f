// Save-and-approve over HTTP against vantri-server processes, in one run: for each program
// given (a vantri-server binary, or tests/windows/vantri-server-wine for the Windows
// server under Wine), a fresh data directory with the approve benchmark's database, the
// server started on it in network mode on 127.0.0.1, the administrator signed in over
// HTTP, then approve_bench's (c) load: POST /api/documents of every document from client
// threads, one request per connection. Prints documents/s and p50/p99 latency of each,
// and each one's rate as a ratio of the first one's. bench/wine_vs_linux.sh runs it.
// Usage: server_approve_bench <documents> <client threads> <program>...
// Environment: WINEPREFIX and VANTRI_WINDOWS_EXE are passed on to the servers.
#include "approve_load.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "raw_sqlite.h"
#include "support/accounts.h"
#include "support/served_http.h"
#include "support/server_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vantri;

namespace {

constexpr const char* kPassword = "Bench-Secret-42";

struct Run {
    std::string program;
    double documents_per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
};

Run run_against(const std::string& program, int documents, int threads) {
    test::ServerSandbox sandbox;
    std::filesystem::create_directories(sandbox.data_dir());
    {
        Db db(sandbox.data_dir() / "app.db", 1);
        migrate(db);
        bench::prepare_sales(db);
        test::plant_password(db, 1, kPassword);
    }
    for (const char* name : {"WINEPREFIX", "VANTRI_WINDOWS_EXE"}) {
        if (const char* value = std::getenv(name)) sandbox.env[name] = value;
    }
    const int port = test::free_loopback_port();
    test::LaunchOptions options;
    options.program = program;
    options.args = {"--data", sandbox.data_dir().string(), "--server", "--listen", "127.0.0.1", "--port",
                    std::to_string(port)};
    options.env = sandbox.env;
    options.cwd = sandbox.root();
    test::ServerProcess server(options);
    if (test::wait_for_service_port(server) != port) {
        throw std::runtime_error(program + " did not start: " + server.output(test::Stream::out) +
                                 server.output(test::Stream::err));
    }
    const test::HttpReply login = test::HttpTestClient(port).post(
        "/api/login", nlohmann::json{{"username", "admin"}, {"password", kPassword}}.dump());
    if (login.status != 200) throw std::runtime_error("sign-in refused: " + login.body);

    const bench::HttpLoad load = bench::post_sales(port, test::session_from(login), documents, threads);
    server.send_signal(SIGINT);
    if (!server.wait_exit()) throw std::runtime_error(program + " did not stop");
    if (load.failures > 0) bench::fail(std::to_string(load.failures) + " requests failed against " + program);
    const Db db(sandbox.data_dir() / "app.db", 1);
    if (const std::string missing = bench::missing_rows(db, documents); !missing.empty()) {
        bench::fail(program + " " + missing);
    }
    return {program, documents / load.seconds, bench::percentile(load.latencies_ms, 0.50),
            bench::percentile(load.latencies_ms, 0.99)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) bench::fail("usage: server_approve_bench <documents> <client threads> <program>...");
    const int documents = std::atoi(argv[1]);
    const int threads = std::atoi(argv[2]);
    std::vector<Run> runs;
    try {
        for (int i = 3; i < argc; ++i) runs.push_back(run_against(argv[i], documents, threads));
    } catch (const std::runtime_error& e) {
        bench::fail(e.what());  // after the server process of the failed run was ended
    }
    std::printf("%d documents of %d lines, %d client threads\n", documents, bench::kLines, threads);
    for (const Run& r : runs) {
        std::printf("%-20s %8.0f documents/s  p50 %6.2f ms  p99 %6.2f ms  ratio %.2f\n",
                    std::filesystem::path(r.program).filename().c_str(),
                    r.documents_per_second, r.p50_ms, r.p99_ms, r.documents_per_second / runs[0].documents_per_second);
    }
    return 0;
}
