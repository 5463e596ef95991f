// Backing up and restoring a database of about 1 GB, against the raw ways of copying the
// same file in the same run:
//   backup   backup_database (VACUUM INTO from its own reader, integrity check, schema check)
//            vs. a plain file copy and vs. SQLite's online backup API (sqlite3_backup);
//            the integrity check alone is also timed.
//   restore  restore_database (checks, safety copy, copy in, check of the copy)
//            vs. two plain copies of the file (the safety copy and the copy in).
//   start    the structural check (quick_check) that every start makes of the database,
//            vs. the same plain file copy.
//   write    the longest wait of one-row writes made one after another while a backup
//            runs, against the same write on an idle database and beside the backup's
//            own length.
// Usage: backup_bench [megabytes, default 1024]
#include "blob_fill.h"
#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "core/db/structure_check.h"
#include "core/logger.h"
#include "maintenance/backup_check.h"
#include "maintenance/backup_file.h"
#include "maintenance/env.h"
#include "maintenance/restore.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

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

}  // namespace

int main(int argc, char** argv) {
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    init_logger({.dir = {}, .level = static_cast<int>(LogLevel::ERROR)});
    std::printf("backup_bench: %d MB database, nproc %u\n", megabytes, std::thread::hardware_concurrency());

    test::MigratedDb mdb;
    Db& db = mdb.db();
    const double fill_s = timed([&] { bench::fill_with_blobs(db, megabytes); });
    const fs::path backups = mdb.path().parent_path() / "backups";
    std::printf("  database %.0f MB, filled in %.1f s\n", fs::file_size(mdb.path()) / 1048576.0, fill_s);

    // Backup against the raw copies of the same file.
    const fs::path raw_copy = backups / "raw-copy.db";
    const fs::path api_copy = backups / "api-copy.db";
    fs::create_directories(backups);
    const double cp_s = timed([&] { fs::copy_file(mdb.path(), raw_copy); });
    drop(raw_copy);
    const double api_s = timed([&] { sqlite_backup_api(mdb.path(), api_copy); });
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

    // One-row writes, one after another, for as long as a second backup runs: the longest
    // wait of any of them against the same write on the idle database.
    const double idle_write_s = timed([&] { sql_write(db, "CREATE TABLE bench_note (x); DROP TABLE bench_note;"); });
    std::atomic<bool> backing_up{true};
    BackupResult during;
    Clock::time_point backup_start = Clock::now();
    auto second = std::async(std::launch::async, [&] {
        during = backup_database(db, backups, "manual");
        backing_up = false;
        return seconds_since(backup_start);
    });
    double longest_write_s = 0;
    int writes = 0;
    while (backing_up) {
        const double write_s =
            timed([&] { sql_write(db, "CREATE TABLE bench_note (x); DROP TABLE bench_note;"); });
        longest_write_s = std::max(longest_write_s, write_s);
        ++writes;
    }
    const double during_s = second.get();
    drop(during.path);
    std::printf("writes during a backup\n");
    std::printf("  %d one-row writes while backup_database ran %.2f s: longest %.1f ms (goal < 100 ms), "
                "idle write %.1f ms\n",
                writes, during_s, longest_write_s * 1000, idle_write_s * 1000);

    // Restore the backup over a copy of the database, against two plain copies.
    test::TempDir target_dir;
    const fs::path target = target_dir / "app.db";
    fs::copy_file(mdb.path(), target);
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
