// The stock-ledger report over the generated report data set (1,000,000 ledger rows; see
// tests/support/report_data_set.h, cached under the build's bench folder): one month's
// JSON page through the real server, beside the same page and totals read with the
// catch-all statement shape "(? = '' OR …)"; and the CSV and XLSX exports of every row
// through the real server, beside a plain scan of the same rows, with the server's
// resident memory growth sampled while each export runs. Prints the machine's cores.
#include "core/db/db.h"
#include "core/logger.h"
#include "core/db/stmt.h"
#include "reports/report_service.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/report_data_set.h"
#include "report_data_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPageRuns = 15;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Largest resident size seen while `work` runs, less the size before it.
template <typename Work>
long rss_growth_kib(Work work) {
    const long before = rss_kib();
    std::atomic<bool> done{false};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), rss_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(0L, peak.load() - before);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The page and its totals with every condition written as "(? = '' OR …)".
void catch_all_page(const Db& db, const std::string& from, const std::string& to) {
    db.read([&](sqlite3* conn) {
        const char* where = R"( WHERE (? = '' OR substr(l.biz_time, 1, 10) >= ?) AND (? = '' OR substr(l.biz_time, 1, 10) <= ?)
   AND (? = 0 OR l.item_id = ?) AND (? = 0 OR l.warehouse_id = ?) AND (? = 0 OR l.qty * ? > 0)
   AND (? = '' OR COALESCE(h.biz_category, '') = ?))";
        auto bind = [&](Stmt& st) {
            st.bind_text(1, from).bind_text(2, from).bind_text(3, to).bind_text(4, to);
            for (int i = 5; i <= 10; ++i) st.bind_int(i, 0);
            st.bind_text(11, "").bind_text(12, "");
        };
        Stmt rows(conn, std::string(R"(SELECT l.id, l.biz_time, l.biz_type, h.doc_no, h.doc_date, i.code, i.name, w.name,
       l.qty, l.amount_cents, COALESCE(h.biz_category, '') FROM stock_ledger l JOIN doc_header h ON h.id = l.doc_id
       JOIN item i ON i.id = l.item_id JOIN warehouse w ON w.id = l.warehouse_id)") + where + " ORDER BY l.id DESC LIMIT 200 OFFSET 0;");
        bind(rows);
        while (rows.step()) {
        }
        Stmt totals(conn, std::string("SELECT COUNT(*), COALESCE(SUM(l.qty), 0), COALESCE(SUM(l.amount_cents), 0) "
                                      "FROM stock_ledger l JOIN doc_header h ON h.id = l.doc_id") + where + ";");
        bind(totals);
        totals.step();
    });
}

// Bytes of a streamed download, read and dropped as they arrive.
std::size_t download(int port, const test::SessionCookie& session, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    client.set_decompress(false);
    std::size_t bytes = 0;
    const auto res = client.Get(path, {{"Cookie", "sid=" + session.token}}, [&](const char*, std::size_t n) {
        bytes += n;
        return true;
    });
    if (!res || res->status != 200) std::printf("download of %s failed\n", path.c_str());
    return bytes;
}

}  // namespace

int main() {
    bench::ReportDataServer data;
    test::InProcessServer& served = data.served;
    const test::SessionCookie& admin = data.admin;
    test::HttpTestClient client(served.port);

    const std::string month = "?from=2024-06-01&to=2024-06-30";
    std::vector<double> route_ms, catch_all_ms;
    for (int i = 0; i < kPageRuns; ++i) {
        auto t = Clock::now();
        const auto reply = client.send_as(admin, "GET", "/api/reports/stock-ledger" + month);
        route_ms.push_back(ms_since(t));
        if (reply.status != 200) std::printf("page failed: %d\n", reply.status);
        t = Clock::now();
        catch_all_page(served.mdb.db(), "2024-06-01", "2024-06-30");
        catch_all_ms.push_back(ms_since(t));
    }
    std::printf("one month's page (route, median of %d): %.1f ms; catch-all statements alone: %.1f ms; ratio %.2f\n",
                kPageRuns, median(route_ms), median(catch_all_ms), median(route_ms) / median(catch_all_ms));

    std::int64_t rows = 0;
    auto t = Clock::now();
    served.services.reports.stream_stock_ledger(ReportFilter{.limit = 0}, [&](const LedgerDetailRow&) {
        ++rows;
        return true;
    });
    const double scan_ms = ms_since(t);
    std::printf("plain scan of %lld rows: %.0f ms\n", static_cast<long long>(rows), scan_ms);

    for (const char* format : {"csv", "xlsx"}) {
        std::size_t bytes = 0;
        double took = 0;
        const long growth = rss_growth_kib([&] {
            const auto t0 = Clock::now();
            bytes = download(served.port, admin, std::string("/api/reports/stock-ledger?format=") + format);
            took = ms_since(t0);
        });
        std::printf("%s export: %zu bytes in %.0f ms, %.0f rows/s (%.2f × the plain scan), RSS growth %.1f MB\n", format,
                    bytes, took, rows / (took / 1000), took / scan_ms, growth / 1024.0);
    }
    return 0;
}
