// The write-ahead log under writes that follow one another without a pause while readers
// of another connection always keep an older snapshot open: the log still starts again
// from its beginning, so its file stays within its bound plus one checkpoint's pages,
// and every write is kept.
#include "core/db/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/db/wal_checkpointer.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

constexpr std::int64_t kBoundBytes = 1024 * 1024;
constexpr int kWriters = 4;
constexpr int kWritesEach = 150;  // some 3 pages each: about seven times the bound in all

std::int64_t file_size_or_zero(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

TEST(WalRestart, LogStaysWithinItsBoundWhileWritesQueueBackToBackAndReadersOverlap) {
    test::TempDir dir;
    const auto file = dir.path() / "app.db";
    const auto wal = dir.path() / "app.db-wal";
    Db db(file, 1, kBoundBytes);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE note (id INTEGER PRIMARY KEY, body BLOB NOT NULL);"); });

    std::atomic<int> writers_left{kWriters};
    std::atomic<std::int64_t> largest{0};
    // Two read transactions taking turns, so that one is always open on an older snapshot.
    std::thread readers([&] {
        const Connection first = open_connection(file, OpenMode::read_only);
        const Connection second = open_connection(file, OpenMode::read_only);
        sqlite3* open = first.get();
        sqlite3* next = second.get();
        exec_sql(open, "BEGIN; SELECT COUNT(*) FROM note;");
        while (writers_left > 0) {
            exec_sql(next, "BEGIN; SELECT COUNT(*) FROM note;");
            exec_sql(open, "COMMIT;");
            std::swap(open, next);
        }
        exec_sql(open, "COMMIT;");
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < kWritesEach; ++i) {
                db.write([](sqlite3* c) { exec_sql(c, "INSERT INTO note (body) VALUES (randomblob(9000));"); });
                const std::int64_t size = file_size_or_zero(wal);
                std::int64_t seen = largest.load();
                while (size > seen && !largest.compare_exchange_weak(seen, size)) {
                }
            }
            --writers_left;
        });
    }
    for (std::thread& t : writers) t.join();
    readers.join();

    const std::int64_t checkpoint_bytes = WalCheckpointer::kCheckpointPages * (4096 + 24);
    EXPECT_LE(largest.load(), kBoundBytes + checkpoint_bytes);
    std::int64_t rows = 0;
    db.read([&](sqlite3* c) {
        Stmt count(c, "SELECT COUNT(*) FROM note;");
        count.step();
        rows = count.column_int(0);
    });
    EXPECT_EQ(rows, kWriters * kWritesEach);
}

}  // namespace
}  // namespace vantri
