// Backing up and restoring a database of about 1 GB, against the raw ways of copying the
// same file in the same run:
//   backup   backup_database (VACUUM INTO from its own reader, integrity check, schema check)
//            vs. a plain file copy and vs. SQLite's online backup API (sqlite3_backup);
//            the integrity check alone is also timed.
//   restore  restore_database (checks, safety copy, copy in, check of the copy)
//            vs. two plain copies of the file (the safety copy and the copy in).
//   start    the structural check (quick_check) that every start makes of the database,
//            vs. the same plain file copy.
//   write    one-row inserts made one after another while a backup runs, with the log
//            bound at 2 MB (as VANTRI_WAL_LIMIT_MB=2 sets it), so that the log reaches its
//            bound as a busy shop's does: the longest wait of any of them against the
//            same inserts while a plain copy of the file with fsync runs (the disk's share
//            alone, no long read), the largest the log grew meanwhile against its bound,
//            how many more inserts brought it back under the bound after the backup, and
//            what the log's restarts did (how often, the longest they held writes).
//            Both paced (one insert every millisecond, above any shop's pace) and back to
//            back (as fast as one thread can commit).
// Usage: backup_bench [megabytes, default 1024]
#include "blob_fill.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/structure_check.h"
#include "core/logger.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/env.h"
#include "maintenance/restore/restore.h"
#include "platform/file_sync.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::sql_write;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <typename Fn>
double timed(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    return seconds_since(start);
}

void sqlite_backup_api(const fs::path& from, const fs::path& to) {
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(to.c_str(), &dst);
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (b == nullptr || sqlite3_backup_step(b, -1) != SQLITE_DONE) std::fprintf(stderr, "sqlite3_backup failed\n");
    sqlite3_backup_finish(b);
    sqlite3_close(dst);
    sqlite3_close(src);
}

void drop(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

void ratio_line(const char* what, double ours, const char* base_name, double base) {
    std::printf("  %-34s %8.2f s   %-22s %8.2f s   ratio %.2f\n", what, ours, base_name, base, ours / base);
}

constexpr std::int64_t kLogBoundBytes = 2LL * 1024 * 1024;

std::int64_t size_or_zero(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

double in_mb(std::int64_t bytes) { return static_cast<double>(bytes) / (1024 * 1024); }

void insert_row(Db& db) {
    db.write([](sqlite3* conn) {
        exec_sql(conn, "INSERT INTO bench_row (note, at) VALUES ('一行备注，写入一次', datetime('now'));");
    });
}

struct WritesDuring {
    int writes = 0;
    double longest_s = 0;
    double work_s = 0;
    std::int64_t largest_log = 0;
};

// One-row inserts, each `pause` after the last, for as long as `work` runs on a thread of
// its own.
WritesDuring write_while(Db& db, std::chrono::microseconds pause, const std::function<void()>& work) {
    WritesDuring seen;
    const fs::path log = db.path().string() + "-wal";
    std::atomic<bool> working{true};
    const auto start = Clock::now();
    auto running = std::async(std::launch::async, [&] {
        work();
        working = false;
        return seconds_since(start);
    });
    while (working) {
        seen.longest_s = std::max(seen.longest_s, timed([&] { insert_row(db); }));
        seen.largest_log = std::max(seen.largest_log, size_or_zero(log));
        ++seen.writes;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    seen.work_s = running.get();
    return seen;
}

// One pace of one-row inserts: during a plain copy of the file with fsync, then during a
// backup, then until the log is back under its bound; prints what they waited and what
// the log and its restarts did.
void writes_during_backup(Db& db, const fs::path& backups, std::chrono::microseconds pause, const char* pace) {
    const fs::path synced_copy = backups / "synced-copy.db";
    const WritesDuring copying = write_while(db, pause, [&] {
        fs::copy_file(db.path(), synced_copy);
        platform::flush_file_to_disk(synced_copy);
    });
    drop(synced_copy);
    const WalRestartStats stats_before = db.wal_restart_stats();
    BackupResult during;
    const WritesDuring backing_up = write_while(db, pause, [&] { during = backup_database(db, backups, "manual"); });
    drop(during.path);
    const fs::path log = db.path().string() + "-wal";
    const std::int64_t log_at_end = size_or_zero(log);
    int writes_back = 0;
    const double back_s = timed([&] {
        while (size_or_zero(log) > kLogBoundBytes && writes_back < 100000) {
            insert_row(db);
            ++writes_back;
        }
    });
    const WalRestartStats stats = db.wal_restart_stats();
    std::printf("  inserts %s\n", pace);
    std::printf("  %-34s %6d inserts in %6.2f s   longest %7.1f ms   log at most %7.1f MB\n", "during backup_database",
                backing_up.writes, backing_up.work_s, backing_up.longest_s * 1000, in_mb(backing_up.largest_log));
    std::printf("  %-34s %6d inserts in %6.2f s   longest %7.1f ms   log at most %7.1f MB\n",
                "during a plain copy with fsync", copying.writes, copying.work_s, copying.longest_s * 1000,
                in_mb(copying.largest_log));
    std::printf("  longest insert, backup / copy with fsync: ratio %.2f (goal < 100 ms during the backup)\n",
                backing_up.longest_s / copying.longest_s);
    std::printf("  log grew to %.1f MB during the backup (%.1f x its bound; %.1f MB when it ended), "
                "back under its bound after %d more inserts (%.0f ms)\n",
                in_mb(backing_up.largest_log), static_cast<double>(backing_up.largest_log) / kLogBoundBytes,
                in_mb(log_at_end), writes_back, back_s * 1000);
    std::printf("  log restarts during and after the backup: %lld, timed out %lld, put off %lld; "
                "longest hold of the writer by any restart so far %lld ms\n",
                static_cast<long long>(stats.restarts - stats_before.restarts),
                static_cast<long long>(stats.timeouts - stats_before.timeouts),
                static_cast<long long>(stats.put_off - stats_before.put_off),
                static_cast<long long>(stats.longest_hold_ms));
}

}  // namespace

int main(int argc, char** argv) {
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    init_logger({.dir = {}, .level = static_cast<int>(LogLevel::ERROR)});
    std::printf("backup_bench: %d MB database, nproc %u\n", megabytes, std::thread::hardware_concurrency());

    test::TempDir dir;
    Db db(dir / "app.db", 4, WalLimits{kLogBoundBytes});
    migrate(db);
    sql_write(db, "CREATE TABLE bench_row (id INTEGER PRIMARY KEY, note TEXT NOT NULL, at TEXT NOT NULL);");
    const double fill_s = timed([&] { bench::fill_with_blobs(db, megabytes); });
    const fs::path backups = dir / "backups";
    std::printf("  database %.0f MB, filled in %.1f s\n", fs::file_size(db.path()) / 1048576.0, fill_s);

    // Backup against the raw copies of the same file.
    const fs::path raw_copy = backups / "raw-copy.db";
    const fs::path api_copy = backups / "api-copy.db";
    fs::create_directories(backups);
    const double cp_s = timed([&] { fs::copy_file(db.path(), raw_copy); });
    drop(raw_copy);
    const double api_s = timed([&] { sqlite_backup_api(db.path(), api_copy); });
    drop(api_copy);
    BackupResult backup;
    const double backup_s = timed([&] { backup = backup_database(db, backups, "manual"); });
    const double check_s = timed([&] { verify_backup_integrity(backup.path); });
    std::printf("backup (%.0f MB file)\n", backup.bytes / 1048576.0);
    ratio_line("backup_database", backup_s, "plain file copy", cp_s);
    ratio_line("backup_database", backup_s, "sqlite3_backup API", api_s);
    ratio_line("  of which integrity check", check_s, "plain file copy", cp_s);

    // The check every start makes before the database is served.
    const double start_check_s = timed([&] { check_database_structure(db); });
    std::printf("start\n");
    ratio_line("quick_check of the database", start_check_s, "plain file copy", cp_s);

    // One-row inserts while a second backup runs, against the same inserts while a plain
    // copy of the file with fsync runs: first paced, then back to back.
    std::vector<double> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(timed([&] { insert_row(db); }));
    std::sort(idle.begin(), idle.end());
    std::printf("one-row inserts during a backup, log bound %.0f MB\n", in_mb(kLogBoundBytes));
    std::printf("  idle insert: median %.2f ms, longest %.2f ms\n", idle[idle.size() / 2] * 1000, idle.back() * 1000);
    writes_during_backup(db, backups, std::chrono::milliseconds(1), "one every 1 ms");
    writes_during_backup(db, backups, std::chrono::microseconds(0), "back to back");

    // Restore the backup over a copy of the database, against two plain copies.
    test::TempDir target_dir;
    const fs::path target = target_dir / "app.db";
    fs::copy_file(db.path(), target);
    const double two_cp_s = timed([&] {
        fs::copy_file(target, target_dir / "raw-safety.db");
        fs::copy_file(backup.path, target_dir / "raw-in.db");
    });
    drop(target_dir / "raw-safety.db");
    drop(target_dir / "raw-in.db");
    RestoreOutcome outcome;
    const double restore_s = timed([&] {
        outcome = restore_database(backup.path, target, "bench", "bench", target_dir / "backups", system_env());
    });
    std::printf("restore (%.0f MB)\n", outcome.bytes / 1048576.0);
    ratio_line("restore_database", restore_s, "two plain file copies", two_cp_s);
    close_logger();
    return 0;
}
