// The manual and daily backup runs, their records, and the background scheduler (on a
// clock the test moves).
#include "core/logger.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/backup/backup_runs.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/backup/daily_backup_scheduler.h"
#include "maintenance/backup/maintenance_status.h"
#include "platform/process_info.h"
#include "support/app_error_of.h"
#include "support/eventually.h"
#include "support/fake_env.h"
#include "support/files.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <utility>
#include <thread>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

class BackupRuns : public ::testing::Test {
protected:
    fs::path data_dir() const { return mdb.path().parent_path(); }
    fs::path backups() const { return data_dir() / "backups"; }
    // What a busy answer says of a lock this test program holds: its process, no file.
    std::string own_holder() const {
        return "进程 " + std::to_string(platform::current_process_id()) + "；备份锁 " +
               (backups() / ".backup.lock").string();
    }
    std::vector<std::string> audit_rows() {
        return sql_rows(mdb.db(), "SELECT entity_no || '|' || detail FROM audit_log WHERE action = 'backup' ORDER BY id;");
    }

    MigratedDb mdb;
};

std::size_t db_files(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".db";
    return n;
}

}  // namespace

TEST_F(BackupRuns, ManualBackupIsRecordedAuditedAndRefusedWhileLocked) {
    const BackupResult backup = run_manual_backup(mdb.db(), data_dir(), {});
    EXPECT_EQ(backup.path.parent_path(), backups());
    EXPECT_EQ(read_backup_status(backups()).last_success_file, backup.path.filename().string());
    EXPECT_EQ(audit_rows(), std::vector<std::string>{"manual|" + std::to_string(backup.bytes) + " 字节"});
    EXPECT_FALSE(fs::exists(backups() / ".backup.lock"));

    const BackupLock other(backups());
    EXPECT_EQ(app_error_of([&] { run_manual_backup(mdb.db(), data_dir(), backups()); }),
              "BACKUP_BUSY 另一个备份任务正在进行（" + own_holder() + "），请稍后重试。");
    EXPECT_EQ(audit_rows().size(), 1u) << "a refused run records nothing";
    EXPECT_EQ(db_files(backups()), 1u);
}

TEST_F(BackupRuns, DailyBackupRunsOnceADayAndSkipsWhileLocked) {
    {
        const BackupLock other(backups());
        const DailyBackupResult busy = run_daily_backup(mdb.db(), data_dir(), backups());
        EXPECT_FALSE(busy.performed);
        EXPECT_EQ(busy.message, "另一进程正在备份（" + own_holder() + "）");
    }
    const DailyBackupResult first = run_daily_backup(mdb.db(), data_dir(), backups());
    ASSERT_TRUE(first.performed);
    EXPECT_THAT(first.backup.path.filename().string(), testing::EndsWith("-daily.db"));
    EXPECT_EQ(first.kept, 1u);
    const DailyBackupResult second = run_daily_backup(mdb.db(), data_dir(), backups());
    EXPECT_FALSE(second.performed);
    EXPECT_EQ(second.message, "今天已备份");
    EXPECT_EQ(db_files(backups()), 1u);
    EXPECT_EQ(audit_rows(), std::vector<std::string>{"daily|" + std::to_string(first.backup.bytes) + " 字节"});
}

// A clock that ran ahead for 40 days and was put right left dailies stamped later than now.
// Today's daily is made, kept by its own pruning and recorded; the next run finds it.
TEST_F(BackupRuns, ADailyBackupMadeBesideFutureStampedOnesIsKeptAndCountsAsToday) {
    using namespace std::chrono;
    fs::create_directories(backups());
    // The last second of today first: one of them is always in today's month.
    for (int i = 0; i < 40; ++i) {
        const std::string date = backup_stamp(system_clock::now() + days(i)).substr(0, 8);
        write_file(backups() / ("app-" + date + "-235959-daily.db"), "");
    }
    const DailyBackupResult first = run_daily_backup(mdb.db(), data_dir(), backups());
    ASSERT_TRUE(first.performed);
    EXPECT_TRUE(fs::exists(first.backup.path)) << "reported as made";
    EXPECT_EQ(first.removed, 0u);
    EXPECT_EQ(read_backup_status(backups()).last_success_file, first.backup.path.filename().string());
    EXPECT_EQ(run_daily_backup(mdb.db(), data_dir(), backups()).message, "今天已备份");
    EXPECT_TRUE(fs::exists(first.backup.path));
    EXPECT_EQ(db_files(backups()), 41u);
}

TEST_F(BackupRuns, AManualBackupTodayMakesTheDailyOneSkip) {
    run_manual_backup(mdb.db(), data_dir(), backups());
    EXPECT_EQ(run_daily_backup(mdb.db(), data_dir(), backups()).message, "今天已备份");
}

// The scheduler asks again and again, at every start among others; a run with nothing to
// do takes no lock that would make a manual backup of that instant answer busy.
TEST_F(BackupRuns, DailyRunsWithNothingToDoNeverMakeAManualBackupBusy) {
    run_manual_backup(mdb.db(), data_dir(), backups());
    std::atomic<bool> done{false};
    std::atomic<int> skipped{0};
    std::thread daily([&] {
        while (!done) {
            if (run_daily_backup(mdb.db(), data_dir(), backups()).message == "今天已备份") ++skipped;
        }
    });
    int busy = 0;
    for (int i = 0; i < 20; ++i) {
        busy += app_error_of([&] { run_manual_backup(mdb.db(), data_dir(), backups()); }).starts_with("BACKUP_BUSY");
    }
    done = true;
    daily.join();
    EXPECT_EQ(busy, 0);
    EXPECT_GT(skipped, 0);
}

TEST_F(BackupRuns, AnUnwritableDirectoryFailsUnrecorded) {
    write_file(data_dir() / "file", "x");
    for (const bool daily : {false, true}) {
        EXPECT_THAT(app_error_of([&] {
                        if (daily) {
                            run_daily_backup(mdb.db(), data_dir(), data_dir() / "file");
                        } else {
                            run_manual_backup(mdb.db(), data_dir(), data_dir() / "file");
                        }
                    }),
                    testing::StartsWith("BACKUP_DIR_UNWRITABLE 备份目录不可写："));
    }
    EXPECT_TRUE(audit_rows().empty());
}

// Interrupted backups and the copy hook stay as the test left them until its end.
struct InterruptionUndone {
    ~InterruptionUndone() {
        set_backup_copy_hook({});
        resume_backups();
    }
};

TEST_F(BackupRuns, AnInterruptedBackupLeavesNoFileRecordsNothingAndFreesTheLock) {
    const InterruptionUndone undone;
    const auto run = [&](bool daily) {
        return app_error_of([&] {
            if (daily) {
                run_daily_backup(mdb.db(), data_dir(), backups());
            } else {
                run_manual_backup(mdb.db(), data_dir(), backups());
            }
        });
    };
    for (const bool daily : {false, true}) {
        SCOPED_TRACE(daily ? "daily" : "manual");
        // Interrupted in the middle of its copy, and asked for once backups are interrupted.
        for (const bool during_copy : {true, false}) {
            resume_backups();
            set_backup_copy_hook([] { interrupt_backups(); });
            if (!during_copy) interrupt_backups();
            EXPECT_EQ(run(daily), "BACKUP_INTERRUPTED 备份已中断：程序正在停止");
            EXPECT_EQ(entry_count(backups()), 0u) << "no copy, journal, lock or status is left";
            EXPECT_TRUE(audit_rows().empty());
        }
    }
    resume_backups();
    set_backup_copy_hook({});
    EXPECT_TRUE(run_daily_backup(mdb.db(), data_dir(), backups()).performed) << "the daily backup is still due";
}

// Every backup that the stop interrupts says so in the log, once, with its tag: the two
// recorded runs and the backups that a migration, an import and an opening make first.
TEST_F(BackupRuns, EveryInterruptedBackupIsLoggedOnceWithItsTag) {
    const InterruptionUndone undone;
    const TempDir logs;
    init_logger({.dir = logs.path()});
    const std::function<void(std::string_view)> backup_before = [&](std::string_view tag) {
        backup_database(mdb.db(), backups(), tag);
    };
    const std::pair<std::string, std::function<void()>> runs[] = {
        {"manual", [&] { run_manual_backup(mdb.db(), data_dir(), backups()); }},
        {"daily", [&] { run_daily_backup(mdb.db(), data_dir(), backups()); }},
        {"pre-v40", [&] { backup_before("pre-v40"); }},
        {"pre-import-item", [&] { backup_before("pre-import-item"); }},
        {"pre-opening-stock", [&] { backup_before("pre-opening-stock"); }},
    };
    set_backup_copy_hook([] { interrupt_backups(); });
    for (const auto& [tag, run] : runs) {
        resume_backups();
        EXPECT_EQ(app_error_of(run), "BACKUP_INTERRUPTED 备份已中断：程序正在停止") << tag;
    }
    close_logger();
    const std::string log = read_file(logs / "app.log");
    for (const auto& [tag, run] : runs) {
        const std::string text = "备份已中断（" + tag + "）：程序正在停止";
        std::size_t seen = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++seen;
        EXPECT_EQ(seen, 1u) << tag << "\n" << log;
    }
}

// The check of the file behind a serving server gives its verdict while the copy runs:
// a damaged file makes the copy no backup, so the older backups are not pruned for it.
TEST_F(BackupRuns, ABackupBegunWhileTheStructureCheckRunsCountsOnlyWhenTheVerdictIsSound) {
    const InterruptionUndone undone;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        MigratedDb db;
        const fs::path dir = db.path().parent_path() / "backups";
        fs::create_directories(dir);
        for (int day = 1; day <= 30; ++day) {
            write_file(dir / ("app-202501" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-010000-daily.db"), "");
        }
        db.db().damage().check_begun();
        set_backup_copy_hook([&] {
            if (damaged) db.db().damage().note("quick_check: Main freelist: size is 9 but should be 3");
            db.db().damage().check_ended();
        });
        if (damaged) {
            EXPECT_EQ(app_error_of([&] { run_daily_backup(db.db(), db.path().parent_path(), dir); }),
                      "DB_CORRUPT 数据库文件已损坏，不能备份");
            EXPECT_EQ(read_backup_status(dir).last_success_at, "");
            EXPECT_EQ(read_backup_status(dir).last_failure_reason, "数据库文件已损坏，不能备份");
            EXPECT_EQ(db_files(dir), 30u) << "no copy is left and no older backup pruned";
        } else {
            const DailyBackupResult made = run_daily_backup(db.db(), db.path().parent_path(), dir);
            EXPECT_TRUE(made.performed);
            EXPECT_EQ(made.removed, 1u);
        }
    }
}

TEST_F(BackupRuns, AFailureIsRecordedInStatusAndAudit) {
    record_backup_failure(mdb.db(), data_dir(), "daily", "磁盘已满", {});
    EXPECT_EQ(read_backup_status(backups()).last_failure_reason, "磁盘已满");
    EXPECT_EQ(audit_rows(), std::vector<std::string>{"daily|失败：磁盘已满"});
}

TEST_F(BackupRuns, TheHealthFactsFollowEveryBackupAndEveryChangeMadeByHand) {
    const MaintenanceStatus status(mdb.db(), backups(), false);
    using nlohmann::json;
    const auto facts = [&](const char* key) { return status.backup_health()[key]; };
    EXPECT_EQ(facts("last_success"), nullptr);
    EXPECT_EQ(facts("count"), 0);
    EXPECT_EQ(facts("due"), true);

    const BackupResult manual = run_manual_backup(mdb.db(), data_dir(), backups());
    EXPECT_EQ(facts("last_success")["file"], manual.path.filename().string());
    EXPECT_EQ(facts("last_success")["bytes"], manual.bytes);
    EXPECT_EQ(facts("count"), 1);
    EXPECT_EQ(facts("due"), false);

    // A change made by hand is seen through the folder's watch, which Windows may signal
    // a moment after the change.
    write_file(backups() / "notes.db", "copied in by hand");
    EXPECT_TRUE(eventually([&] { return facts("count") == 2; })) << facts("count");
    fs::remove(backups() / "notes.db");
    fs::remove(manual.path);
    EXPECT_TRUE(eventually([&] { return facts("count") == 0; })) << facts("count");

    record_backup_failure(mdb.db(), data_dir(), "manual", "磁盘已满", backups());
    EXPECT_EQ(facts("last_failure"), (json{{"at", read_backup_status(backups()).last_failure_at}, {"reason", "磁盘已满"}}));
    fs::remove(backups() / "backup-status.json");
    EXPECT_TRUE(eventually([&] { return facts("last_failure") == nullptr; })) << facts("last_failure");
    EXPECT_EQ(facts("last_success"), nullptr);
    EXPECT_EQ(facts("due"), true);

    // The folder removed and made again by the next backup.
    fs::remove_all(backups());
    EXPECT_EQ(facts("count"), 0);
    run_manual_backup(mdb.db(), data_dir(), backups());
    EXPECT_EQ(facts("count"), 1);
    EXPECT_EQ(facts("due"), false);
}

// A daily backup skipped for a held lock is logged and is the health's last failure, naming
// the holder and the lock, until a backup is recorded after the moment it asked for the lock.
TEST_F(BackupRuns, ASkippedDailyBackupIsTheLastFailureUntilABackupIsRecordedAfterIt) {
    const TempDir logs;
    init_logger({.dir = logs.path()});
    const MaintenanceStatus status(mdb.db(), backups(), false);
    const auto last_failure = [&] { return status.backup_health()["last_failure"]; };
    const std::string skipped = "跳过每日备份：另一进程正在备份（" + own_holder() + "）";
    {
        const BackupLock other(backups());
        EXPECT_FALSE(run_daily_backup(mdb.db(), data_dir(), backups()).performed);
    }
    close_logger();
    const std::string log = read_file(logs / "app.log");
    const std::size_t at = log.find("] " + skipped + "\n");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_THAT(log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at)), testing::HasSubstr(" [WARN] "));
    EXPECT_TRUE(eventually([&] { return last_failure().value("reason", "") == skipped; })) << last_failure();
    EXPECT_EQ(status.backup_health()["due"], true);

    const DailyBackupResult made = run_daily_backup(mdb.db(), data_dir(), backups());
    ASSERT_TRUE(made.performed);
    EXPECT_TRUE(eventually([&] { return last_failure() == nullptr; })) << last_failure();

    // Against the recorded backups, by the time the skipped run asked for the lock: the
    // holder then records its own backup no earlier, at the same second included.
    const std::string success_at = read_backup_status(backups()).last_success_at;
    const struct {
        const char* at;
        bool shown;
    } cases[] = {{"2000-01-01 00:00:00", false}, {"", false}, {"2999-01-01 00:00:00", true}};
    for (const auto& c : cases) {
        const std::string at = *c.at != '\0' ? c.at : success_at;
        SCOPED_TRACE(at);
        record_daily_skip(backups(), at, "跳过每日备份：另一进程正在备份（" + at + "）");
        EXPECT_TRUE(eventually([&] { return last_failure() == nullptr || last_failure()["at"] == at; }));
        EXPECT_EQ(last_failure() != nullptr, c.shown) << last_failure();
    }
}

TEST_F(BackupRuns, SchedulerBacksUpAtOnceThenEvery1800SecondsAndStopsWhileWaiting) {
    FakeEnv env;
    {
        DailyBackupScheduler scheduler(&mdb.db(), data_dir(), backups(), env);
        scheduler.start();
        ASSERT_TRUE(env.await_waiters(1));
        EXPECT_EQ(db_files(backups()), 1u) << "the first attempt comes before the first wait";
        for (int attempt = 2; attempt <= 3; ++attempt) {
            // As if the day had turned: the next attempt makes a backup again.
            fs::remove_all(backups());
            env.advance(DailyBackupScheduler::kInterval - std::chrono::seconds(1));
            ASSERT_TRUE(env.await_waiters(1));
            EXPECT_FALSE(fs::exists(backups())) << "no attempt before 1,800 s";
            env.advance(std::chrono::seconds(1));
            ASSERT_TRUE(env.await_waiters(1));
            EXPECT_EQ(db_files(backups()), 1u) << "attempt " << attempt;
        }
    }  // destroyed during its wait: returns without another attempt
    EXPECT_EQ(db_files(backups()), 1u);
    EXPECT_EQ(audit_rows().size(), 3u);
}
