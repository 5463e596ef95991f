// The write-ahead log's restarts, on a real file with readers on connections of their own:
// under writes that follow one another without a pause while reads always overlap, the
// log starts again from its beginning and stays within its bound; an attempt that a long
// read outlasts is tried again as the log grows, and the log starts again as soon as that
// read is over; reads that begin while a restart waits are not held up by it; a read that
// would hold a restart up for its whole length (one the Db counts as long, or one that keeps
// the log from being copied) puts the restart off instead of holding writes, and the log
// comes back under its bound once that read ends.
#include "core/db/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/db/wal_checkpointer.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBoundBytes = 1024 * 1024;
// Long enough that only a reader the test keeps open outlasts it.
constexpr auto kLongWait = std::chrono::milliseconds(60s);

std::int64_t file_size_or_zero(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// About three pages of log per write.
void write_note(Db& db) {
    db.write([](sqlite3* c) { exec_sql(c, "INSERT INTO note (body) VALUES (randomblob(9000));"); });
}

std::int64_t note_count(const Db& db) {
    std::int64_t rows = 0;
    db.read([&](sqlite3* c) {
        Stmt count(c, "SELECT COUNT(*) FROM note;");
        count.step();
        rows = count.column_int(0);
    });
    return rows;
}

class WalRestart : public ::testing::Test {
protected:
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "app.db";
    const std::filesystem::path wal = dir.path() / "app.db-wal";

    static void create_table(Db& db) {
        db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE note (id INTEGER PRIMARY KEY, body BLOB NOT NULL);"); });
    }
    // A read-only connection of its own that waits for a busy lock as the Db's readers do
    // (Windows' file locks may be held a moment by another connection taking its own).
    Connection reading_connection() const {
        Connection reader = open_connection(file, OpenMode::read_only);
        exec_sql(reader.get(), "PRAGMA busy_timeout=5000;");
        return reader;
    }
    // A read transaction on a connection of its own, holding its snapshot until closed.
    Connection open_reader() const {
        Connection reader = reading_connection();
        exec_sql(reader.get(), "BEGIN; SELECT COUNT(*) FROM note;");
        return reader;
    }
};

TEST_F(WalRestart, LogStaysWithinItsBoundWhileWritesQueueBackToBackAndReadersOverlap) {
    constexpr int kWriters = 4;
    constexpr int kWritesEach = 150;  // about seven times the bound in all
    Db db(file, 1, {kBoundBytes, kLongWait});
    create_table(db);

    std::atomic<int> writers_left{kWriters};
    std::atomic<std::int64_t> largest{0};
    // Two read transactions taking turns, so that one is always open on an older snapshot.
    std::thread readers([&] {
        const Connection first = reading_connection();
        const Connection second = reading_connection();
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
                write_note(db);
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

    const WalRestartStats stats = db.wal_restart_stats();
    EXPECT_EQ(stats.timeouts, 0);
    EXPECT_GE(stats.restarts, 5);
    EXPECT_LE(largest.load(), kBoundBytes);
    EXPECT_EQ(note_count(db), kWriters * kWritesEach);
}

TEST_F(WalRestart, AttemptsOutlastedByAReadKeepComingAndTheLogStartsAgainOnceItEnds) {
    Db db(file, 1, {kBoundBytes, 20ms});
    create_table(db);
    Connection long_read = open_reader();

    int written = 0;
    while (db.wal_restart_stats().timeouts < 4 && written < 2000) {
        write_note(db);
        ++written;
    }
    ASSERT_EQ(db.wal_restart_stats().timeouts, 4) << "after " << written << " writes";
    EXPECT_EQ(db.wal_restart_stats().restarts, 0);
    EXPECT_GT(file_size_or_zero(wal), kBoundBytes);

    exec_sql(long_read.get(), "COMMIT;");
    // The next attempt comes at most half the bound's pages later, and nothing is in its way.
    const int most_writes = static_cast<int>(kBoundBytes / 2 / (3 * 4096)) + 2;
    int until_restart = 0;
    while (db.wal_restart_stats().restarts == 0 && until_restart < most_writes) {
        write_note(db);
        ++until_restart;
    }
    EXPECT_EQ(db.wal_restart_stats().restarts, 1) << "not within " << most_writes << " writes";

    for (int i = 0; i < 200; ++i) write_note(db);  // about twice the bound
    const WalRestartStats stats = db.wal_restart_stats();
    EXPECT_GE(stats.restarts, 3);
    EXPECT_EQ(stats.timeouts, 4);
    EXPECT_EQ(note_count(db), written + until_restart + 200);
}

TEST_F(WalRestart, ReadsThatBeginWhileARestartWaitsForAnOlderReadAreNotHeldUp) {
    Db db(file, 2, {kBoundBytes, kLongWait});
    create_table(db);
    Connection long_read = open_reader();

    std::thread writer([&] {
        while (db.wal_restart_stats().restarts == 0) write_note(db);
    });
    while (!db.wal_restart_stats().attempting) std::this_thread::yield();
    // The restart holds the writer and waits for long_read; these reads run meanwhile.
    std::int64_t seen = 0;
    for (int i = 0; i < 20; ++i) seen = std::max(seen, note_count(db));
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(db.wal_restart_stats().attempting);
    EXPECT_EQ(db.wal_restart_stats().restarts, 0);

    exec_sql(long_read.get(), "COMMIT;");
    writer.join();
    EXPECT_EQ(db.wal_restart_stats().restarts, 1);
    EXPECT_EQ(db.wal_restart_stats().timeouts, 0);
}


struct PutOffCase {
    const char* read;
    std::int64_t bound_bytes;
    bool counted_long;  // the Db counts the read as long
};

// A bound whose half is more than a restart copies while it holds the writer, so that only
// the copy the passive checkpoints could not make puts the restart off.
constexpr std::int64_t kBoundPastTheHeldCopy = 2 * (WalCheckpointer::kCopyUnderHoldPages + 64) * (4096 + 24);

class WalRestartPutOff : public WalRestart, public ::testing::WithParamInterface<PutOffCase> {};

TEST_P(WalRestartPutOff, NoWriteWaitsForTheReadAndTheLogComesBackUnderItsBoundOnceItEnds) {
    const PutOffCase c = GetParam();
    // An attempt that waited for the read would wait all this time.
    Db db(file, 1, {c.bound_bytes, kLongWait});
    create_table(db);
    std::unique_ptr<Db::LongRead> counted;
    if (c.counted_long) counted = std::make_unique<Db::LongRead>(db);
    Connection long_read = open_reader();

    int written = 0;
    while (file_size_or_zero(wal) <= c.bound_bytes * 3 / 2 && written < 5000) {
        write_note(db);
        ++written;
        // A pause, as between a shop's writes, in which the passive checkpoint (due from a
        // quarter of the bound) finds out what the read holds back.
        if (file_size_or_zero(wal) > c.bound_bytes * 3 / 8 && written % 25 == 0) std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(file_size_or_zero(wal), c.bound_bytes * 3 / 2) << "after " << written << " writes";
    WalRestartStats stats = db.wal_restart_stats();
    EXPECT_EQ(stats.restarts, 0);
    EXPECT_EQ(stats.timeouts, 0);
    EXPECT_GT(stats.put_off, 0);

    exec_sql(long_read.get(), "COMMIT;");
    long_read.reset();
    counted.reset();
    // The passive checkpoint copies what the read kept back, then a commit restarts the log.
    int until_restart = 0;
    while (db.wal_restart_stats().restarts == 0 && until_restart < 20000) {
        write_note(db);
        ++until_restart;
    }
    EXPECT_EQ(db.wal_restart_stats().restarts, 1) << "not within " << until_restart << " writes";
    write_note(db);  // starts the log again, cutting its file back
    EXPECT_LE(file_size_or_zero(wal), c.bound_bytes);
    EXPECT_EQ(db.wal_restart_stats().timeouts, 0);
    EXPECT_EQ(note_count(db), written + until_restart + 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, WalRestartPutOff,
                         ::testing::Values(PutOffCase{"counted_long", kBoundBytes, true},
                                           PutOffCase{"keeping_the_log_uncopied", kBoundPastTheHeldCopy, false}),
                         [](const auto& info) { return std::string(info.param.read); });

}  // namespace
}  // namespace vantri
