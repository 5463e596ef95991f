// The write-ahead log under steady mixed load, with readers of another process overlapping
// all the time: from half its bound on it starts again from its beginning, so its file
// stays within that bound, and no acknowledged write is lost on the way.
#include "serving.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "support/document_seed.h"
#include "support/mixed_load.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace vantri;
using namespace vantri::test;

namespace {

constexpr int kLimitMb = 4;
constexpr std::int64_t kLimitBytes = std::int64_t{kLimitMb} * 1024 * 1024;
// The load's log, about 150 KB per sale, passes half the bound many times.
constexpr int kRequests = 1000;
constexpr std::string_view kRestarted = "数据库日志从头开始";
constexpr std::string_view kTimedOut = "数据库日志未能从头开始";

// The server log's lines about the write-ahead log, to explain a failure.
std::string log_lines(const std::string& log) {
    std::string lines;
    for (std::size_t at = log.find("数据库日志"); at != std::string::npos; at = log.find("数据库日志", at + 1)) {
        const std::size_t begin = log.rfind('\n', at) + 1;
        const std::size_t end = log.find('\n', at);
        lines += log.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
        if (end == std::string::npos) break;
        at = end;
    }
    return lines;
}

std::int64_t file_size_or_zero(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

class WalBound : public ServedProcessTest {
protected:
    void SetUp() override {
        seed_database(sandbox, std::string(document_seed_sql()) + std::string(load_customers_sql()));
        sandbox.env["VANTRI_WAL_LIMIT_MB"] = std::to_string(kLimitMb);
    }
};

}  // namespace

TEST_F(WalBound, LogStaysWithinItsBoundUnderMixedLoadWithOverlappingReadersAndKeepsEveryWrite) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const nlohmann::json stock = {{"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2024-12-31"},
                                  {"partner_id", 1}, {"lines", {{{"item_id", 1}, {"qty", "100000"}, {"price_cents", 30}}}}};
    ASSERT_EQ(call("POST", "/api/documents", stock.dump()).status, 200);

    const auto wal = sandbox.data_dir() / "app.db-wal";
    std::atomic<int> sent{0};
    std::atomic<bool> load_done{false};
    std::atomic<std::int64_t> largest_wal{0};
    std::mutex mutex;
    std::set<std::int64_t> acknowledged;
    int receipts = 0;
    int failed = 0;

    // Two read transactions of another process taking turns, so that one is always open.
    std::thread readers([&] {
        const Connection first = open_connection(sandbox.data_dir() / "app.db", OpenMode::read_only);
        const Connection second = open_connection(sandbox.data_dir() / "app.db", OpenMode::read_only);
        sqlite3* open = first.get();
        sqlite3* next = second.get();
        for (sqlite3* reader : {open, next}) exec_sql(reader, "PRAGMA busy_timeout=5000;");
        exec_sql(open, "BEGIN; SELECT COUNT(*) FROM doc_header;");
        while (!load_done) {
            exec_sql(next, "BEGIN; SELECT COUNT(*) FROM doc_header;");
            exec_sql(open, "COMMIT;");
            std::swap(open, next);
        }
        exec_sql(open, "COMMIT;");
    });
    run_mixed_load(
        link.port, session, 8, [&] { return sent.fetch_add(1) < kRequests; },
        [&](const LoadReply& reply) {
            const std::int64_t size = file_size_or_zero(wal);
            std::int64_t seen = largest_wal.load();
            while (size > seen && !largest_wal.compare_exchange_weak(seen, size)) {
            }
            std::lock_guard lock(mutex);
            if (reply.status != 200) ++failed;
            if (reply.doc_id != 0) acknowledged.insert(reply.doc_id);
            if (reply.status == 200 && std::string_view(reply.target) == "/api/settlements (POST)") ++receipts;
        });
    load_done = true;
    readers.join();
    ASSERT_NO_FATAL_FAILURE(stop());

    EXPECT_EQ(failed, 0);
    EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(kRequests * 3 / 10 - 8));
    EXPECT_GE(receipts, kRequests / 10 - 16);
    const std::string log = read_file(sandbox.data_dir() / "logs" / "app.log");
    const std::size_t last_timeout = log.rfind(kTimedOut);
    if (last_timeout == std::string::npos) {
        // Attempts start at half the bound and wait for every read under way.
        EXPECT_LE(largest_wal.load(), kLimitBytes) << log_lines(log);
    } else {
        // A read outlasted an attempt (the machine did not let it run): the log may have
        // passed its bound meanwhile, but it started again afterwards.
        EXPECT_NE(log.find(kRestarted, last_timeout), std::string::npos)
            << "no restart after the last timed-out attempt\n" << log_lines(log);
    }
    std::size_t restarts = 0;
    for (auto at = log.find(kRestarted); at != std::string::npos; at = log.find(kRestarted, at + 1)) ++restarts;
    EXPECT_GE(restarts, 3u) << "the load passed half the bound only " << restarts << " times\n" << log_lines(log);

    const Db db(sandbox.data_dir() / "app.db", 1);
    std::set<std::int64_t> stored;
    for (const std::string& id : sql_rows(db, "SELECT id FROM doc_header WHERE doc_type = 'SAL_OUT' AND status = 'APPROVED'")) {
        stored.insert(std::stoll(id));
    }
    EXPECT_TRUE(std::includes(stored.begin(), stored.end(), acknowledged.begin(), acknowledged.end()));
    EXPECT_EQ(stored.size(), acknowledged.size());
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM settlement"), std::vector<std::string>{std::to_string(receipts)});
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM ar_ap_entry WHERE status = 'SETTLED'"),
              std::vector<std::string>{std::to_string(receipts)});
    EXPECT_EQ(sql_rows(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}
