// Steady mixed load against a Release vantri-server process (standalone, 127.0.0.1) and
// what it does to the write-ahead log: 8 clients for two minutes, each in the round of
// tests/support/mixed_load.h (40 % writes: sales issues saved and approved, and a receipt
// paying one sale in three; 40 % reads, 20 % reports; 200 customers with credit limits, 100 sales a day from 2025-01-01, the month's
// reports for the month of the latest sale), on the document seed with stock for the
// whole run. Every 15 s it prints the
// size of app.db-wal and app.db, the requests per second of those 15 s, the writes' p99
// and longest wait and the mean read and report; at the end the largest log seen (sampled
// every 20 ms), the second minute's requests per second against the first minute's (the
// run's own baseline: a log that grows with the load slows every later minute), the
// writes' longest wait overall, each kind of request's mean time and share of the clients'
// time in either minute (what grows there is what slows the second minute down), and how
// often the log started again and how often an attempt timed out, with the median,
// longest and total time those attempts held writes up (from the server's log).
// Goals: the log never above 128 MB, the second minute at least 0.8 of the first.
// Usage: wal_load_bench [seconds, default 120] [log bound in MB, default the server's 64]
#include "support/document_seed.h"
#include "support/files.h"
#include "support/mixed_load.h"
#include "support/served_http.h"
#include "support/server_process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 8;
constexpr int kWindowSeconds = 15;

double megabytes(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0.0 : static_cast<double>(size) / (1024 * 1024);
}

struct Window {
    long requests = 0;
    long failed = 0;
    std::vector<double> writes;
    double read_ms = 0, report_ms = 0;  // sums
    long reads = 0, reports = 0;
};

// The clients' time spent on one kind of request within one minute.
struct Spent {
    long requests = 0;
    double ms = 0;
};
using SpentByTarget = std::map<std::string, Spent>;

double p99(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    std::printf("machine: %u cores, %d clients, %d s\n", std::thread::hardware_concurrency(), kClients, seconds);
    ServerSandbox sandbox;
    if (argc > 2) sandbox.env["VANTRI_WAL_LIMIT_MB"] = argv[2];
    seed_database(sandbox, std::string(document_seed_sql()) + std::string(load_customers_sql()));
    auto server = sandbox.start();
    const auto link = wait_for_access_link(*server);
    if (!link) {
        std::fprintf(stderr, "server did not start: %s\n", server->output(Stream::err).c_str());
        return 1;
    }
    const SessionCookie session = trade_launch_token(*link);
    const nlohmann::json stock = {{"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2024-12-31"},
                                  {"partner_id", 1}, {"lines", {{{"item_id", 1}, {"qty", "1000000"}, {"price_cents", 30}}}}};
    if (const HttpReply r = HttpTestClient(link->port).send_as(session, "POST", "/api/documents", stock.dump());
        r.status != 200) {
        std::fprintf(stderr, "stock receipt refused: %d %s\n", r.status, r.body.c_str());
        return 1;
    }

    const auto wal = sandbox.data_dir() / "app.db-wal";
    const auto db = sandbox.data_dir() / "app.db";
    const int windows = (seconds + kWindowSeconds - 1) / kWindowSeconds;
    std::vector<Window> per_window(static_cast<std::size_t>(windows));
    std::vector<double> all_writes;
    std::array<SpentByTarget, 2> spent_by_minute;
    std::mutex mutex;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::atomic<bool> done{false};

    std::thread load([&] {
        run_mixed_load(
            link->port, session, kClients, [&] { return Clock::now() < end; },
            [&](const LoadReply& reply) {
                const auto at = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
                const auto index = std::min<std::size_t>(static_cast<std::size_t>(at / kWindowSeconds), per_window.size() - 1);
                std::lock_guard lock(mutex);
                Window& w = per_window[index];
                ++w.requests;
                if (reply.status != 200) ++w.failed;
                if (at < 120) {
                    Spent& spent = spent_by_minute[static_cast<std::size_t>(at / 60)][reply.target];
                    ++spent.requests;
                    spent.ms += reply.ms;
                }
                if (reply.kind == LoadKind::write) {
                    w.writes.push_back(reply.ms);
                    all_writes.push_back(reply.ms);
                } else if (reply.kind == LoadKind::read) {
                    w.read_ms += reply.ms;
                    ++w.reads;
                } else {
                    w.report_ms += reply.ms;
                    ++w.reports;
                }
            });
        done = true;
    });

    double largest_wal = 0;
    std::printf("%6s %10s %10s %9s %12s %12s %12s %12s %7s\n", "t (s)", "WAL MB", "DB MB", "req/s", "write p99",
                "write max", "read mean", "report mean", "failed");
    for (int w = 0; w < windows; ++w) {
        const auto close = start + std::chrono::seconds((w + 1) * kWindowSeconds);
        while (Clock::now() < close && !done) {
            largest_wal = std::max(largest_wal, megabytes(wal));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::lock_guard lock(mutex);
        const Window& win = per_window[static_cast<std::size_t>(w)];
        std::printf("%6d %10.1f %10.1f %9.0f %9.1f ms %9.1f ms %9.1f ms %9.1f ms %7ld\n", (w + 1) * kWindowSeconds,
                    megabytes(wal), megabytes(db), static_cast<double>(win.requests) / kWindowSeconds, p99(win.writes),
                    longest(win.writes), win.reads ? win.read_ms / win.reads : 0.0,
                    win.reports ? win.report_ms / win.reports : 0.0, win.failed);
        std::fflush(stdout);
    }
    load.join();
    server->send_signal(SIGTERM);
    server->wait_exit();

    auto minute_rate = [&](int minute) {
        long requests = 0;
        int counted = 0;
        for (int w = minute * 4; w < minute * 4 + 4 && w < windows; ++w, ++counted) requests += per_window[static_cast<std::size_t>(w)].requests;
        return counted == 0 ? 0.0 : static_cast<double>(requests) / (counted * kWindowSeconds);
    };
    const double first = minute_rate(0);
    const double second = minute_rate(1);
    std::printf("largest log %.1f MB (goal <= 128)\n", largest_wal);
    std::printf("req/s: first minute %.0f, second minute %.0f, ratio %.2f (goal >= 0.8)\n", first, second,
                first > 0 ? second / first : 0.0);
    std::printf("writes: %zu, p99 %.1f ms, longest %.1f ms\n", all_writes.size(), p99(all_writes), longest(all_writes));

    // Where the clients' time went: each client sends its next request as soon as the last
    // is answered, so what grows here is what slows the minute down.
    std::printf("%-70s %22s %22s\n", "request", "first minute", "second minute");
    std::printf("%-70s %10s %11s %10s %11s\n", "", "mean", "time share", "mean", "time share");
    double minute_ms[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
        for (const auto& [target, spent] : spent_by_minute[static_cast<std::size_t>(m)]) minute_ms[m] += spent.ms;
    }
    for (const auto& [target, first_spent] : spent_by_minute[0]) {
        const Spent second_spent = spent_by_minute[1].contains(target) ? spent_by_minute[1].at(target) : Spent{};
        auto mean = [](const Spent& s) { return s.requests ? s.ms / static_cast<double>(s.requests) : 0.0; };
        auto share = [](const Spent& s, double total) { return total > 0 ? 100 * s.ms / total : 0.0; };
        std::printf("%-70s %7.1f ms %9.1f %% %7.1f ms %9.1f %%\n", target.c_str(), mean(first_spent),
                    share(first_spent, minute_ms[0]), mean(second_spent), share(second_spent, minute_ms[1]));
    }

    const std::string log = read_file(sandbox.data_dir() / "logs" / "app.log");
    const std::regex attempt(R"(数据库日志(未能)?从头开始 日志=([0-9.]+)MB 写入等待<=([0-9]+)ms)");
    std::vector<double> held;
    std::size_t timed_out = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), attempt), last; it != last; ++it) {
        if ((*it)[1].matched) ++timed_out;
        held.push_back(std::stod((*it)[3].str()));
    }
    std::sort(held.begin(), held.end());
    double held_total = 0;
    for (const double ms : held) held_total += ms;
    std::printf("log started again %zu times, %zu attempts timed out; writes held up by one attempt: median %.0f ms, "
                "longest %.0f ms, %.0f ms in all\n",
                held.size() - timed_out, timed_out, held.empty() ? 0.0 : held[held.size() / 2], longest(held), held_total);
    return 0;
}
