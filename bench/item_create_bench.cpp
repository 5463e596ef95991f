// POST /api/items creating 10,000 items through the real HttpServer (8 client threads, one
// request per connection, access log on) against raw SQLite writing the same rows (the
// item and its audit row, one transaction per item) with statements prepared once, on a
// fresh database each. Each side's time is reported for the first and the second 5,000
// items, and the ratio raw time / server time (goal ≥ 0.5, and the second half as fast as
// the first). Usage: item_create_bench [client threads, default 8]
#include "core/logger.h"
#include "core/text/time_text.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/migrated_db.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

// Times item creation twice, first with RawWriter writing straight to SQLite, then with client
// threads posting JSON to an in-process server, and prints both with their ratio. Both sides take
// item numbers from the same half-open ranges and build codes and barcodes with the same helpers,
// so their rows correspond. Codes and barcodes follow from the number alone, so a range is meant
// to be used once per database. A failed request or SQL statement ends the process with status 1,
// so no ratio comes from a partial run.
constexpr int kItems = 10000;
constexpr int kHalf = kItems / 2;

// Zero padding keeps the codes at seven characters for numbers below 1,000,000: 42 gives B000042.
std::string code_of(int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "B%06d", i);
    return buffer;
}

// Two fixed digits and eleven padded ones make 13 characters, so 42 gives 6900000000042.
std::string barcode_of(int i) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "69%011d", i);
    return buffer;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Items [from, to) through the server, `threads` clients taking the next number in turn.
double create_through_server(const test::InProcessServer& served, const test::SessionCookie& session, int from,
                             int to, int threads) {
    std::atomic<int> next{from};
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&] {
            // Built inside the thread, so the clients share no connection object.
            test::HttpTestClient client(served.port);
            // The atomic increment gives a number to one thread only, whichever is free. Each
            // thread stops on its first number at or past the end, so with 8 threads the counter
            // finishes at to + 8.
            for (int i = next++; i < to; i = next++) {
                const std::string body = R"({"code":")" + code_of(i) + R"(","name":"商品 )" + std::to_string(i) +
                                         R"(","spec":"500ml","unit_id":1,"tax_rate_bp":1300,"barcode":")" +
                                         barcode_of(i) + R"(","status":true})";
                if (client.send_as(session, "POST", "/api/items", body).status != 200) ++failures;
            }
        });
    }
    // The threads hold references to this function's locals, so they must end before it returns.
    // Joining before the clock is read also makes the time run until the last reply.
    for (auto& c : clients) c.join();
    const double elapsed = seconds_since(start);
    if (failures > 0) {
        std::fprintf(stderr, "%d requests failed\n", failures.load());
        std::exit(1);
    }
    return elapsed;
}

// A finished INSERT returns SQLITE_DONE from sqlite3_step, while exec and prepare return
// SQLITE_OK, so both count as success. A statement that yields a row would be treated as an error.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same rows written by hand on one connection, statements prepared once.
class RawWriter {
public:
    explicit RawWriter(const std::filesystem::path& file) {
        // Without SQLITE_OPEN_CREATE a missing file is an error. The file must already hold the
        // schema, or preparing the two inserts below fails.
        check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), db_);
        // In WAL mode with synchronous=NORMAL a commit appends to the log without a sync of its
        // own, which matters here because every item is a transaction. Foreign key enforcement is
        // a per-connection setting, so it has to be switched on for this one.
        check(sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                           nullptr, nullptr, nullptr),
              db_);
        prepare(R"(INSERT INTO item (id, code, name, spec, barcode, unit, unit_id, category_id, tax_rate_bp, status,
                   is_deleted, created_at, created_by, updated_at, updated_by)
                   VALUES (?, ?, ?, '500ml', ?, '件', 1, 0, 1300, 1, 0, ?, 'admin', ?, 'admin');)",
                &item_);
        prepare(R"(INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip,
                   request_id) VALUES (?, 'admin', 'create', 'item', ?, ?, '', '127.0.0.1', ?);)",
                &audit_);
    }
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any are left, and the
    // connection would stay open.
    ~RawWriter() {
        sqlite3_finalize(item_);
        sqlite3_finalize(audit_);
        sqlite3_close(db_);
    }

    double create(int from, int to) {
        const auto start = Clock::now();
        for (int i = from; i < to; ++i) {
            // The timestamp and strings are made inside the timed loop, so their cost counts
            // towards the raw side.
            const std::string at = now_text();
            const std::string code = code_of(i);
            const std::string name = "商品 " + std::to_string(i);
            const std::string barcode = barcode_of(i);
            // IMMEDIATE takes the write lock at once instead of at the first INSERT. The item and
            // its audit row then commit together.
            check(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db_);
            // The offset gives item 0 the id 1000000 and item 9,999 the id 1009999; the audit row
            // below must carry the same id as entity_id.
            sqlite3_bind_int64(item_, 1, 1000000 + i);
            sqlite3_bind_text(item_, 2, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item_, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item_, 4, barcode.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item_, 5, at.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item_, 6, at.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(item_), db_);
            // A stepped statement has to be reset before it can be bound again on the next pass.
            // Reset keeps the old bindings, so each parameter is overwritten every time.
            sqlite3_reset(item_);
            sqlite3_bind_text(audit_, 1, at.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(audit_, 2, 1000000 + i);
            sqlite3_bind_text(audit_, 3, code.c_str(), -1, SQLITE_TRANSIENT);
            // The fourth parameter is request_id; the item code fills it, which gives each audit
            // row a different value.
            sqlite3_bind_text(audit_, 4, code.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(audit_), db_);
            sqlite3_reset(audit_);
            check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
        }
        return seconds_since(start);
    }

private:
    void prepare(const char* sql, sqlite3_stmt** stmt) {
        check(sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr), db_);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* item_ = nullptr;
    sqlite3_stmt* audit_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    // Declared first so that it is destroyed last, after the server that runs while logging is on.
    test::TempDir logs;
    init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});

    double raw_first = 0, raw_second = 0;
    {
        test::MigratedDb fresh;
        // Declared after the database, so its connection closes before the database object is
        // destroyed. The enclosing block ends both before the server starts.
        RawWriter raw(fresh.path());
        raw_first = raw.create(0, kHalf);
        raw_second = raw.create(kHalf, kItems);
    }

    test::InProcessServer served;
    served.start_server("server");
    const test::SessionCookie session = test::sign_in(served.mdb.db(), 1);
    const double server_first = create_through_server(served, session, 0, kHalf, threads);
    // Starts with the first 5,000 items already stored, so a slowdown as the tables grow shows up
    // as a longer second half.
    const double server_second = create_through_server(served, session, kHalf, kItems, threads);
    close_logger();

    std::printf("cores: %u, %d client threads, %d items\n", std::thread::hardware_concurrency(), threads, kItems);
    std::printf("%-14s %12s %12s %12s %12s\n", "items", "server s", "server /s", "raw SQLite s", "ratio");
    // Raw time is divided by server time, so higher is better for the server: 1 s raw against 2 s
    // through the server gives 0.50, and 5,000 items in 2 s gives 2,500 per second.
    const auto row = [](const char* label, double server, double raw, int n) {
        std::printf("%-14s %12.3f %12.0f %12.3f %12.2f\n", label, server, n / server, raw, raw / server);
    };
    row("first 5,000", server_first, raw_first, kHalf);
    row("second 5,000", server_second, raw_second, kHalf);
    row("all 10,000", server_first + server_second, raw_first + raw_second, kItems);
    // First over second, so a value under 1 means the server slowed down: 2.0 s then 2.5 s prints
    // 0.80.
    std::printf("server second half / first half: %.2f (1.00 = as fast)\n", server_first / server_second);
    return 0;
}
