// Restoring a backup over the database file, and what each file operation that fails on
// the way leaves behind (through a FakeEnv told to fail it).
#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/file_error_reason.h"
#include "core/text/path_text.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/env.h"
#include "maintenance/restore/restore.h"
#include "maintenance/restore/restore_candidates.h"
#include "platform/process_info.h"
#include "support/app_error_of.h"
#include "support/fake_env.h"
#include "support/file_mode.h"
#include "support/files.h"
#include "support/migrate_up_to.h"
#include "support/no_replace_renames_refused.h"
#include "support/recording_file_sync.h"
#include "support/small_volume.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <sqlite3.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <thread>


using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

const char* const kAddA = "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');";
const char* const kAddB = "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('B', 'B', '', '');";

// A data directory with app.db at a schema version and a backup of it.
class Restore : public ::testing::Test {
protected:
    fs::path database() const { return dir / "app.db"; }
    fs::path backups() const { return dir / "backups"; }

    // app.db with unit A, a backup F of it, then unit B added to app.db.
    fs::path database_with_backup(int version) {
        fs::path backup;
        {
            Db db(database(), 1);
            if (version == latest_schema_version()) {
                migrate(db);
            } else {
                migrate_up_to(db, version);
            }
            sql_write(db, kAddA);
            backup = backup_database(db, backups(), "manual").path;
            sql_write(db, kAddB);
        }
        return backup;
    }

    std::vector<std::string> units(const fs::path& file) {
        Db db(file, 1);
        return sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;");
    }
    std::vector<std::string> restore_audit() {
        Db db(database(), 1);
        return sql_rows(db, "SELECT actor || '|' || entity_no || '|' || detail FROM audit_log WHERE action = 'restore';");
    }

    TempDir dir;
    FakeEnv env;
};

std::string reason(std::errc error) { return file_error_reason(std::make_error_code(error)); }

// The first of dir/<base>.db, dir/<base>-1.db, … under which nothing exists.
fs::path free_backup_name(const fs::path& dir, const std::string& base) {
    fs::path name = dir / (base + ".db");
    for (int n = 1; fs::exists(name); ++n) name = dir / (base + "-" + std::to_string(n) + ".db");
    return name;
}

// The names directly in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(Restore, PutsTheBackupInPlaceKeepsASafetyCopyAndAuditsIt) {
    const fs::path backup = database_with_backup(latest_schema_version());
    write_file(fs::path(database().string() + "-wal"), "stale log of the old database");
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env);

    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
    EXPECT_EQ(units(o.safety_backup), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.schema_version, latest_schema_version());
    const std::string stem = "pre-restore-" + backup_stamp(env.now());
    EXPECT_TRUE(std::regex_match(stem, std::regex(R"(pre-restore-\d{8}-\d{6})"))) << stem;
    EXPECT_EQ(o.safety_backup, backups() / (stem + ".db"));
    EXPECT_TRUE(has_mode(o.safety_backup, 0600));
    EXPECT_TRUE(has_mode(database(), 0600));
    EXPECT_EQ(restore_audit(), std::vector<std::string>{
                                   "cli|" + backup.filename().string() + "|来源: 命令行；备份: " +
                                   backup.filename().string() + "；schema: v" + std::to_string(latest_schema_version()) +
                                   "；恢复前安全备份: " + o.safety_backup.filename().string()});

    // A second restore in the same second takes the next name. The safety copy is a copy
    // of a live database in WAL format: reading it leaves no -wal or -shm beside it.
    const RestoreOutcome again = restore_database(o.safety_backup, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(again.safety_backup, backups() / (stem + "-1.db"));
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(o.safety_backup.string() + suffix)) << suffix;
}

// FAT or exFAT through FUSE, some SMB shares: no rename without replacing, no hard links.
// Backups and safety copies still get their names, each a free one.
TEST_F(Restore, BackupsAndRestoresWorkOnAFileSystemThatCannotRenameWithoutReplacing) {
    const NoReplaceRenamesRefused refusing;
    const fs::path backup = database_with_backup(latest_schema_version());
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
    EXPECT_EQ(units(o.safety_backup), (std::vector<std::string>{"A", "B"}));
    const std::string stem = "pre-restore-" + backup_stamp(env.now());
    EXPECT_EQ(o.safety_backup, backups() / (stem + ".db"));
    const RestoreOutcome again = restore_database(o.safety_backup, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(again.safety_backup, backups() / (stem + "-1.db"));
    EXPECT_EQ(units(o.safety_backup), (std::vector<std::string>{"A", "B"})) << "never replaced";
    EXPECT_EQ(units(again.safety_backup), std::vector<std::string>{"A"});
    for (const std::string& name : names_in(backups())) EXPECT_FALSE(name.ends_with(".partial")) << name;
}

TEST_F(Restore, RefusesBadBackupsAndLeavesTheDatabaseAsItWas) {
    const fs::path backup = database_with_backup(latest_schema_version());
    write_file(dir / "text.db", "hello");
    const fs::path newer = dir / "newer.db";
    fs::copy_file(backup, newer);
    {
        const Connection conn = open_connection(newer, OpenMode::read_write);
        exec_sql(conn.get(), "PRAGMA user_version = " + std::to_string(latest_schema_version() + 1) + ";");
    }
    const fs::path unknown = dir / "unknown.db";
    {
        const Connection conn = open_connection(unknown, OpenMode::read_write_create);
        exec_sql(conn.get(), "CREATE TABLE t (x);");
    }
    fs::create_hard_link(database(), dir / "link.db");
    const std::string v = std::to_string(latest_schema_version() + 1);
    const struct {
        fs::path backup;
        std::string error;
    } cases[] = {
        {dir / "text.db", "BACKUP_INVALID 备份文件无法读取："},
        {newer, "SCHEMA_TOO_NEW 备份的数据库结构版本为 v" + v + "，高于当前程序支持的 v" +
                    std::to_string(latest_schema_version()) + "，请先把程序升级到对应版本再恢复。"},
        {unknown, "SCHEMA_UNKNOWN 无法识别备份的数据库结构版本"},
        {database(), "INVALID_INPUT 恢复源与目标数据库相同"},
        {dir / "link.db", "INVALID_INPUT 恢复源与目标数据库相同"},
        {dir / "." / "app.db", "INVALID_INPUT 恢复源与目标数据库相同"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backup.string());
        EXPECT_THAT(app_error_of([&] {
                        restore_database(c.backup, database(), "cli", "命令行", backups(), system_env());
                    }),
                    testing::StartsWith(c.error));
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    }
    const auto audit = restore_audit();
    ASSERT_EQ(audit.size(), std::size(cases));
    EXPECT_THAT(audit[0], testing::HasSubstr("；失败原因: 备份文件无法读取："));
    EXPECT_THAT(audit[0], testing::EndsWith("；恢复前安全备份: 无（在创建安全备份前失败）"));
    EXPECT_FALSE(fs::exists(backups() / "pre-restore-")) << "no safety copy for a refused backup";
}

TEST_F(Restore, AnOlderBackupIsRestoredAndAuditedWithTheColumnsItHas) {
    const fs::path backup = database_with_backup(30);
    const RestoreOutcome o = restore_database(backup, database(), "admin", "网页向导", backups(), system_env());
    EXPECT_EQ(o.schema_version, 30);
    const auto audit = restore_audit();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_THAT(audit[0], testing::HasSubstr("admin|" + backup.filename().string() + "|来源: 网页向导；"));
    EXPECT_THAT(audit[0], testing::HasSubstr("；schema: v30；"));
}

TEST_F(Restore, IntoAFreshDirectoryThereIsNoSafetyCopy) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path target = dir / "fresh" / "app.db";
    fs::create_directory(dir / "fresh");
    const RestoreOutcome o = restore_database(backup, target, "cli", "", {}, system_env());
    EXPECT_TRUE(o.safety_backup.empty());
    EXPECT_EQ(units(target), std::vector<std::string>{"A"});
    Db db(target, 1);
    EXPECT_THAT(sql_rows(db, "SELECT detail FROM audit_log WHERE action = 'restore';"),
                testing::ElementsAre(testing::AllOf(testing::StartsWith("来源: 未知；"),
                                                    testing::EndsWith("；恢复前安全备份: 无（目标库原本不存在）"))));
    EXPECT_TRUE(fs::is_directory(dir / "fresh" / "backups"));
}

TEST_F(Restore, RollbackPutsTheSafetyCopyBack) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path safety = dir / "safety.db";
    fs::copy_file(database(), safety);
    write_file(database(), "broken");
    write_file(fs::path(database().string() + "-shm"), "x");
    EXPECT_EQ(restore_rollback(database(), safety, system_env()), "");
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(fs::exists(safety));
    EXPECT_THAT(restore_rollback(database(), dir / "gone.db", system_env()), testing::StartsWith("无法写回安全备份："));
    (void)backup;
}

TEST_F(Restore, EachFileOperationThatFailsLeavesTheDatabaseAsItWasAndNoPartialFile) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path wal = database().string() + "-wal";
    const fs::path copy = restore_copy_path(database());
    EXPECT_EQ(copy, dir / "app.db.restore-tmp");
    // What the failure leaves: no safety copy; the safety copy and the database untouched.
    enum class After { no_safety_copy, untouched };
    const struct {
        const char* step;
        std::function<void(const fs::path& safety)> fail;
        std::string error;
        After after;
    } cases[] = {
        {"status of the database",
         [&](const fs::path&) { env.fail(FileOp::status, database(), std::errc::permission_denied, 2); },
         "RESTORE_FAILED 无法读取数据库文件状态：" + reason(std::errc::permission_denied), After::no_safety_copy},
        {"size of the copy", [&](const fs::path&) { env.fail(FileOp::file_size, copy, std::errc::io_error); },
         "RESTORE_FAILED 恢复失败：无法读取恢复后的文件大小：" + reason(std::errc::io_error), After::untouched},
        {"status of the old log", [&](const fs::path&) { env.fail(FileOp::status, wal, std::errc::permission_denied); },
         "RESTORE_FAILED 恢复失败：无法清理旧数据库文件：" + reason(std::errc::permission_denied), After::untouched},
    };
    std::size_t audited = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const fs::path safety = free_backup_name(backups(), "pre-restore-" + backup_stamp(env.now()));
        c.fail(safety);
        const std::string error =
            app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); });
        EXPECT_THAT(error, testing::StartsWith(c.error));
        switch (c.after) {
        case After::no_safety_copy:
            EXPECT_FALSE(fs::exists(safety));
            break;
        case After::untouched:
            EXPECT_THAT(error, testing::EndsWith("；恢复未执行，数据库未改动（恢复前安全备份 " + safety.filename().string() +
                                                 " 已保留）"));
            EXPECT_EQ(units(safety), (std::vector<std::string>{"A", "B"}));
            break;
        }
        // Nothing half-written: beside the database only the backups, every one whole.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
        for (const auto& entry : fs::directory_iterator(backups())) {
            EXPECT_NO_THROW(verify_backup_integrity(entry.path())) << entry.path().filename();
        }
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
        const auto audit = restore_audit();
        ASSERT_EQ(audit.size(), ++audited);
        EXPECT_THAT(audit.back(), testing::HasSubstr("；失败原因: " + error.substr(error.find(' ') + 1)));
    }
}

// A replace that fails while the database is as it was (another program holds it, a
// full disk): the restore says it was not done, that the database is unchanged, and names
// the safety copy; no rollback is tried.
TEST_F(Restore, AReplaceThatFailsLeavesTheDatabaseAndSaysSoNamingTheSafetyCopy) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const std::string full = reason(std::errc::no_space_on_device);
    const fs::path safety = backups() / ("pre-restore-" + backup_stamp(env.now()) + ".db");
    {
        RecordingFileSync sync;
        sync.fail_renames(std::errc::no_space_on_device);
        EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); }),
                  "RESTORE_FAILED 恢复失败：无法替换数据库文件：" + full + "；恢复未执行，数据库未改动（恢复前安全备份 " +
                      safety.filename().string() + " 已保留）");
    }
    EXPECT_EQ(units(safety), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));

    // Where there was no database, a copy that cannot be put on the disk is taken away again.
    const fs::path fresh = dir / "fresh" / "app.db";
    fs::create_directory(fresh.parent_path());
    RecordingFileSync sync;
    sync.fail_flushes_in(fresh.parent_path(), std::errc::io_error);
    EXPECT_EQ(app_error_of([&] { restore_database(backup, fresh, "cli", "命令行", backups(), env); }),
              "RESTORE_FAILED 恢复失败：无法将恢复后的数据库写入磁盘：" + reason(std::errc::io_error));
    EXPECT_EQ(names_in(fresh.parent_path()), std::vector<std::string>{});
}

// A database SQLite cannot read is restored over without its lock, and copied as it is:
// a replace that fails leaves it as it was and names the safety copy, which holds it.
TEST_F(Restore, AReplaceThatFailsOverAnUnreadableDatabaseLeavesItAsItWas) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const std::string damaged(8192, 'x');
    write_file(database(), damaged);
    const fs::path safety = free_backup_name(backups(), "pre-restore-" + backup_stamp(env.now()));
    {
        RecordingFileSync sync;
        sync.fail_renames_over(database(), std::errc::no_space_on_device);
        EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); }),
                  "RESTORE_FAILED 恢复失败：无法替换数据库文件：" + reason(std::errc::no_space_on_device) +
                      "；恢复未执行，数据库未改动（恢复前安全备份 " + safety.filename().string() + " 已保留）");
    }
    EXPECT_EQ(read_file(database()), damaged);
    EXPECT_EQ(read_file(safety), damaged);
    restore_database(backup, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// The order that keeps a whole database at the target at every moment: the safety copy
// on the disk before the backup is copied in; the copy on the disk before it is renamed
// over the target; the old log gone before the rename.
TEST_F(Restore, TheSafetyCopyIsOnTheDiskBeforeTheCopyInWhichIsOnTheDiskBeforeItReplacesTheDatabase) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path copy = restore_copy_path(database());
    const fs::path wal = database().string() + "-wal";
    // At each call: whether the copy and the old log are there.
    RecordingFileSync sync([&](const FileSyncCall&) {
        return std::string(fs::exists(copy) ? "copy" : "no copy") + (fs::exists(wal) ? " log" : " no log");
    });
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env);
    const std::vector<FileSyncCall> calls = sync.calls();
    const auto position_where = [&](const std::string& op, const std::function<bool(const fs::path&)>& matches) {
        const auto it = std::find_if(calls.begin(), calls.end(),
                                     [&](const FileSyncCall& c) { return c.op == op && matches(c.path); });
        return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
    };
    const auto position = [&](const std::string& op, const fs::path& path) {
        return position_where(op, [&](const fs::path& p) { return p == path; });
    };
    // The safety copy is flushed under its temporary name, before it gets its own.
    const int safety = position_where("flush_file", [&](const fs::path& p) {
        return p.parent_path() == backups() && p.filename().string().starts_with(o.safety_backup.filename().string() + ".");
    });
    const int safety_folder = position("flush_directory", backups());
    const int copied = position("flush_file", copy);
    const int renamed = position("rename_over", copy);
    ASSERT_GE(safety, 0);
    ASSERT_GE(safety_folder, 0);
    ASSERT_GE(copied, 0);
    ASSERT_GE(renamed, 0);
    // The backup was read in first, before the safety copy.
    EXPECT_EQ(calls[static_cast<std::size_t>(safety)].seen.substr(0, 5), "copy ");
    EXPECT_LT(safety, safety_folder);
    EXPECT_LT(safety_folder, copied);
    EXPECT_LT(copied, renamed);
    EXPECT_EQ(calls[static_cast<std::size_t>(renamed)].to, database());
    EXPECT_EQ(calls[static_cast<std::size_t>(renamed)].seen, "copy no log");
    EXPECT_EQ(env.calls(FileOp::remove, database()), 0) << "the database is replaced, never removed";
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

TEST_F(Restore, AFlushThatFailsKeepsTheDatabaseAndLeavesNoSafetyCopy) {
    const fs::path backup = database_with_backup(latest_schema_version());
    RecordingFileSync sync;
    sync.fail_flushes_in(backups(), std::errc::io_error);
    const std::string error = app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); });
    EXPECT_EQ(error, "RESTORE_FAILED 无法创建恢复前备份：" + reason(std::errc::io_error));
    EXPECT_EQ(env.calls(FileOp::remove, database()), 0);
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names_in(backups()), std::vector<std::string>{backup.filename().string()});
}

TEST_F(Restore, WaitsForABackupOfAnotherProcessAndRefusesWhenItDoesNotEnd) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const auto restore_in_thread = [&](std::string& error) {
        return std::thread([&] {
            error = app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); });
        });
    };
    {
        std::optional<BackupLock> copying(std::in_place, backups());
        ASSERT_TRUE(copying->acquired());
        std::string error = "not run";
        std::thread restore = restore_in_thread(error);
        ASSERT_TRUE(env.await_waiters(1)) << "the restore waits for the backup";
        EXPECT_EQ(env.calls(FileOp::copy_file, database()), 0);
        copying.reset();
        env.advance(std::chrono::seconds(1));
        restore.join();
        EXPECT_EQ(error, "");
        EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
    }
    const std::vector<std::string> before = names_in(backups());
    BackupLock copying(backups());
    ASSERT_TRUE(copying.acquired());
    std::string error = "not run";
    std::thread restore = restore_in_thread(error);
    ASSERT_TRUE(env.await_waiters(1));
    env.advance(std::chrono::seconds(299));
    ASSERT_TRUE(env.await_waiters(1)) << "still waiting before the bound";
    env.advance(std::chrono::seconds(1));
    restore.join();
    EXPECT_EQ(error, "BACKUP_BUSY 另一个备份任务正在进行（进程 " + std::to_string(platform::current_process_id()) +
                         "；备份锁 " + (backups() / ".backup.lock").string() +
                         "），已等待 300 秒仍未结束；恢复未执行，数据库未改动，请稍后重试。");
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
    // The held lock's entries aside, the folder is as it was.
    const auto without_lock = [](std::vector<std::string> names) {
        std::erase_if(names, [](const std::string& name) { return name.starts_with(".backup.lock"); });
        return names;
    };
    EXPECT_EQ(without_lock(names_in(backups())), without_lock(before)) << "no safety copy";
}

// A restore carried out again after a kill: the safety copy of the first attempt serves
// again (the database may by now be the restored one), and is named.
TEST_F(Restore, ARerunUsesTheSafetyCopyOfTheEarlierAttemptWhileItIsThere) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path earlier = backups() / "pre-restore-20250101-000000.db";
    fs::copy_file(database(), earlier);
    // As the killed attempt left it. Removed first: MinGW's library refuses to copy over a
    // file on the same drive, taking any two files for one.
    fs::remove(database());
    fs::copy_file(backup, database());
    std::vector<fs::path> recorded;
    RestoreResume resume{earlier.filename().string(), [&](const fs::path& safety) { recorded.push_back(safety); }};
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env, resume);
    EXPECT_EQ(o.safety_backup, earlier);
    EXPECT_EQ(recorded, std::vector<fs::path>{earlier});
    EXPECT_EQ(names_in(backups()), (std::vector<std::string>{backup.filename().string(), earlier.filename().string()}))
        << "no new safety copy";
    EXPECT_EQ(units(earlier), (std::vector<std::string>{"A", "B"}));
    EXPECT_THAT(restore_audit().back(), testing::EndsWith("；恢复前安全备份: " + earlier.filename().string()));

    // An earlier attempt that found no database: none is made of what it restored.
    resume.earlier_safety_copy = "";
    const RestoreOutcome none = restore_database(backup, database(), "cli", "命令行", backups(), env, resume);
    EXPECT_TRUE(none.safety_backup.empty());
    EXPECT_THAT(restore_audit().back(), testing::EndsWith("；恢复前安全备份: 无（目标库原本不存在）"));

    // A recorded copy that is gone (or a name that is no file name) is made anew.
    for (const std::string name : {"pre-restore-gone.db", "../app.db"}) {
        SCOPED_TRACE(name);
        recorded.clear();
        resume.earlier_safety_copy = name;
        const RestoreOutcome anew = restore_database(backup, database(), "cli", "命令行", backups(), env, resume);
        EXPECT_EQ(anew.safety_backup.parent_path(), backups());
        EXPECT_THAT(anew.safety_backup.filename().string(), testing::StartsWith("pre-restore-" + backup_stamp(env.now())));
        EXPECT_EQ(recorded, std::vector<fs::path>{anew.safety_backup});
        EXPECT_EQ(units(anew.safety_backup), std::vector<std::string>{"A"});
    }
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// The safety copy is recorded while the database is as it was; a record that fails stops
// the restore there.
TEST_F(Restore, TheSafetyCopyIsRecordedBeforeTheDatabaseChanges) {
    const fs::path backup = database_with_backup(latest_schema_version());
    RestoreResume resume{std::nullopt, [&](const fs::path& safety) {
                             EXPECT_EQ(units(safety), (std::vector<std::string>{"A", "B"}));
                             EXPECT_TRUE(fs::exists(restore_copy_path(database()))) << "the backup is read in first";
                             throw AppError("RESTORE_FAILED", "无法记录恢复前备份：磁盘已满");
                         }};
    EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env, resume); }),
              "RESTORE_FAILED 无法记录恢复前备份：磁盘已满");
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
}

// What a killed restore left beside the database goes before the next restore, and at a
// start that holds the instance lock.
TEST_F(Restore, TheCopyOfAKilledRestoreIsRemoved) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path copy = restore_copy_path(database());
    const auto plant = [&] {
        write_file(copy, "half a database");
        write_file(fs::path(copy.string() + "-wal"), "x");
    };
    plant();
    remove_restore_leftovers(database(), env);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
    plant();
    restore_database(backup, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// A stop of the process cancels the restore while the database is untouched; a safety
// copy already made stays.
TEST_F(Restore, AStopCancelsTheRestoreBeforeTheDatabaseChanges) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const std::string interrupted = "RESTORE_INTERRUPTED 恢复已中断：程序正在停止，数据库未改动";
    interrupt_backups();
    EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); }), interrupted);
    resume_backups();
    EXPECT_EQ(names_in(backups()), std::vector<std::string>{backup.filename().string()});

    RestoreResume resume{std::nullopt, [](const fs::path&) { interrupt_backups(); }};
    EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env, resume); }),
              interrupted);
    resume_backups();
    EXPECT_EQ(names_in(backups()).size(), 2u) << "the safety copy stays";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_THAT(restore_audit().back(), testing::HasSubstr("；失败原因: 恢复已中断：程序正在停止，数据库未改动"));
}

// The safety copy of a database file of 0 bytes (SQLite's empty database) is an empty
// database, and the backup is put in place.
TEST_F(Restore, AnEmptyDatabaseFileIsRestoredOver) {
    const fs::path backup = database_with_backup(latest_schema_version());
    write_file(database(), "");
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), system_env());
    {
        const Connection safety = open_connection(o.safety_backup, OpenMode::read_only);
        Stmt st(safety.get(), "SELECT COUNT(*) FROM sqlite_master;");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_int(0), 0);
    }
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// The disk of the backups directory fills up during the safety copy: the restore is
// refused with nothing changed and nothing left that passes for a safety copy.
TEST_F(Restore, AFullDiskDuringTheSafetyCopyRefusesTheRestoreWithNothingChanged) {
    const SmallVolume volume(2);
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    const fs::path backup = database_with_backup(latest_schema_version());
    {
        Db db(database(), 1);
        sql_write(db, "CREATE TABLE filler (x BLOB); INSERT INTO filler VALUES (randomblob(4 * 1024 * 1024));");
    }
    const std::uintmax_t size = fs::file_size(database());
    EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", volume.path(), system_env()); }),
              "RESTORE_FAILED 无法创建恢复前备份：" + reason(std::errc::no_space_on_device));
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(fs::file_size(database()), size);
    EXPECT_EQ(names_in(volume.path()), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
}

// A copy of a live data folder: the last commits are still in the log beside the file.
// The checks read them, and the copy put in place holds them too; the source and its log
// stay as they were.
TEST_F(Restore, ABackupWithALogBesideItIsCopiedWithEveryRowTheChecksSaw) {
    database_with_backup(latest_schema_version());
    const fs::path live = dir / "live" / "app.db";
    const fs::path source = dir / "copied" / "app.db";
    fs::create_directories(source.parent_path());
    {
        Db db(live, 1);
        migrate(db);
        sql_write(db, kAddA);
    }
    std::string log;
    {
        const Connection writer = open_connection(live, OpenMode::read_write);
        exec_sql(writer.get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        exec_sql(writer.get(), kAddB);
        fs::copy_file(live, source);
        fs::copy_file(live.string() + "-wal", source.string() + "-wal");
        log = read_file(source.string() + "-wal");
    }
    ASSERT_FALSE(log.empty());
    const RestoreOutcome o = restore_database(source, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.bytes, static_cast<std::int64_t>(fs::file_size(database())));
    EXPECT_EQ(read_file(source.string() + "-wal"), log);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups", "copied", "live"}));
}

// Another program that has the database open: the restore is refused before it copies
// anything, naming the cause, and the database keeps every commit.
TEST_F(Restore, AnotherProgramThatHasTheDatabaseOpenRefusesTheRestoreWithNothingChanged) {
    const fs::path backup = database_with_backup(latest_schema_version());
#ifdef _WIN32
    // Windows names the file SQLite holds open without delete sharing.
    const std::string cause = "文件被另一个程序占用：";
#else
    const std::string cause = "数据库正被另一个程序打开：";
#endif
    const std::string refusal = "DATABASE_IN_USE 恢复未执行，数据库未改动：" + cause + path_to_utf8(database()) +
                                "。恢复需要独占数据库，请先关闭使用它的程序（或停止服务）再重试";
    const struct {
        const char* who;
        const char* sql;
    } others[] = {
        {"a reader on an old snapshot", "BEGIN; SELECT COUNT(*) FROM unit;"},
        {"a writer", "BEGIN IMMEDIATE; INSERT INTO unit (code, name, created_at, updated_at) VALUES ('W', 'W', '', '');"},
        {"a program that only has it open", "SELECT COUNT(*) FROM unit;"},
    };
    const std::vector<std::string> before = names_in(backups());
    for (const auto& other : others) {
        SCOPED_TRACE(other.who);
        {
            const Connection conn = open_connection(database(), OpenMode::read_write);
            exec_sql(conn.get(), other.sql);
            EXPECT_EQ(app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); }), refusal);
        }
        EXPECT_EQ(names_in(backups()), before) << "no safety copy";
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    }
}

// From before the safety copy until the database is replaced no other program reads or
// writes it: a commit made meanwhile would be in neither the safety copy nor the result.
TEST_F(Restore, NoOtherProgramReadsOrWritesTheDatabaseWhileTheRestoreHoldsIt) {
    const fs::path backup = database_with_backup(latest_schema_version());
    std::vector<std::string> refused;
    RestoreResume resume{std::nullopt, [&](const fs::path&) {
                             const Connection other = open_connection(database(), OpenMode::read_write);
                             sqlite3_busy_timeout(other.get(), 0);
                             for (const char* sql : {"SELECT COUNT(*) FROM unit;",
                                                     "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('C', 'C', '', '');"}) {
                                 refused.push_back(app_error_of([&] { exec_sql(other.get(), sql); }));
                             }
                         }};
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env, resume);
    ASSERT_EQ(refused.size(), 2u);
    for (const std::string& error : refused) EXPECT_THAT(error, testing::HasSubstr(std::string(kDatabaseBusyCode)));
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
    EXPECT_EQ(units(o.safety_backup), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.db", "backups"}));
}

// The disk of the database fills up while the backup is copied in: the restore says so,
// changes nothing and leaves no part of the copy.
TEST_F(Restore, AFullDiskWhileTheBackupIsCopiedInChangesNothing) {
    const SmallVolume volume(4);
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    const fs::path target = volume.path() / "app.db";
    fs::path backup;
    {
        Db db(dir / "large.db", 1);
        migrate(db);
        sql_write(db, kAddA);
        sql_write(db, "CREATE TABLE filler (x BLOB); INSERT INTO filler VALUES (randomblob(8 * 1024 * 1024));");
        backup = backup_database(db, backups(), "manual").path;
    }
    {
        Db db(target, 1);
        migrate(db);
        sql_write(db, kAddB);
    }
    const std::uintmax_t size = fs::file_size(target);
    const std::string error = app_error_of([&] { restore_database(backup, target, "cli", "命令行", backups(), env); });
    // The backup is copied in before the safety copy is made: there is none to name.
    EXPECT_EQ(error, "RESTORE_FAILED 恢复失败：复制备份失败：" + reason(std::errc::no_space_on_device) +
                         "；恢复未执行，数据库未改动");
    EXPECT_EQ(units(target), std::vector<std::string>{"B"});
    EXPECT_EQ(fs::file_size(target), size);
    EXPECT_EQ(names_in(volume.path()), std::vector<std::string>{"app.db"});
}

// The backup is read once, before the wait for the backup lock and the safety copy: a
// backup replaced after that (by a damaged file, by another database of the same version)
// changes nothing of what is put in place, which is what the checks read.
TEST_F(Restore, WhatReplacesTheDatabaseIsTheBackupAsTheChecksReadIt) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const std::string original = read_file(backup);
    const fs::path other = dir / "other.db";
    {
        Db db(other, 1);
        migrate(db);
        sql_write(db, kAddB);
    }
    const struct {
        const char* name;
        std::string replacement;
    } cases[] = {
        {"a damaged file", original.substr(0, original.size() / 2)},
        {"another database of the same version", read_file(other)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(backup, original);
        RestoreResume resume;
        resume.before_target_changes = [&](const fs::path&) { write_file(backup, c.replacement); };
        const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env, resume);
        EXPECT_NO_THROW(verify_backup_integrity(database()));
        EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
        EXPECT_EQ(o.bytes, static_cast<std::int64_t>(fs::file_size(database())));
        EXPECT_FALSE(fs::exists(restore_copy_path(database())));
    }
}

// A restore chosen on what a check showed of the backup (the wizard's precheck) puts in
// place that content or nothing: a backup whose content differs from it by the time of the
// restore is refused with the database as it was and no copy left, though its name, size
// and time are those that were shown (another database of the same size put there within
// the same second; rows another program committed into its log, the file itself as it was).
// A request of an older version, which showed a size and a time only, is compared by them.
TEST_F(Restore, ABackupWhoseContentDiffersFromWhatWasShownIsRefusedWithNothingChanged) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const std::string original = read_file(backup);
    const fs::file_time_type stamp = fs::last_write_time(backup);
    const RestorePrecheck check = precheck_backup(backup);
    ASSERT_TRUE(check.ok) << check.error_message;
    const ShownBackup seen{check.schema_version, check.digest, 0, {}};
    const fs::path other = dir / "other.db";
    fs::copy_file(backup, other);
    {
        const Connection conn = open_connection(other, OpenMode::read_write);
        exec_sql(conn.get(), "UPDATE unit SET code = 'B', name = 'B' WHERE code = 'A';");
    }
    ASSERT_EQ(fs::file_size(other), original.size());
    const auto put_back = [&] {
        write_file(backup, original);
        fs::last_write_time(backup, stamp);
    };
    std::optional<Connection> writer;
    const struct {
        const char* name;
        ShownBackup shown;
        std::function<void()> change;
        std::string error;
    } cases[] = {
        {"another version shown", {seen.schema_version - 1, seen.digest, 0, {}}, [] {}, "结构版本为 v"},
        {"another database of the same size within the same second", seen,
         [&] {
             write_file(backup, read_file(other));
             fs::last_write_time(backup, stamp);
         },
         "内容与检查时不同"},
        {"rows committed into its log by another program", seen,
         [&] {
             writer.emplace(open_connection(backup, OpenMode::read_write));
             exec_sql(writer->get(), "PRAGMA journal_mode=WAL;");
             for (int i = 0; i < 50; ++i) {
                 exec_sql(writer->get(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('W" +
                                             std::to_string(i) + "', 'W', '', '');");
             }
             fs::last_write_time(backup, stamp);
             ASSERT_EQ(fs::file_size(backup), original.size());
         },
         "内容与检查时不同"},
        {"an older request's size", {seen.schema_version, {}, seen.bytes + 4096, file_modified_text(backup)}, [] {},
         "大小为 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_back();
        c.change();
        RestoreResume resume;
        resume.shown = c.shown;
        EXPECT_THAT(app_error_of([&] { restore_database(backup, database(), "u", "网页向导", backups(), env, resume); }),
                    testing::StartsWith("BACKUP_CHANGED 备份在检查后被改动（" + c.error));
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
        EXPECT_FALSE(fs::exists(restore_copy_path(database())));
        writer.reset();
    }
    put_back();
    for (const char* log : {"-wal", "-shm"}) fs::remove(backup.string() + log);
    RestoreResume resume;
    resume.shown = seen;
    restore_database(backup, database(), "u", "网页向导", backups(), env, resume);
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// A rename over the database that is done, but whose folder flush fails, is a restore
// that took place: the outcome says so with the flush that failed, and nothing is rolled
// back. A rollback whose flush fails the same way says it was rolled back, and that.
TEST_F(Restore, AReplaceWhoseFlushFailsIsReportedAsDoneWithTheFlushThatFailed) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const std::string eio = reason(std::errc::io_error);
    {
        RecordingFileSync sync;
        sync.fail_flushes_after_renames_over(database(), std::errc::io_error);
        const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env);
        EXPECT_EQ(o.flush_error, eio);
        EXPECT_EQ(restore_warnings(o.flush_error, {}).front(),
                  "恢复已完成，但恢复后的数据库未能写入磁盘：" + eio +
                      "；断电或系统崩溃后可能回到恢复前的数据库，请尽快检查磁盘并重新备份");
        EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
        EXPECT_THAT(restore_audit().back(), testing::HasSubstr("；schema: v"));
    }
    std::string unflushed;
    const fs::path safety = backups() / "kept.db";
    fs::copy_file(backup, safety);
    {
        Db db(database(), 1);
        sql_write(db, kAddB);
    }
    RecordingFileSync sync;
    sync.fail_flushes_after_renames_over(database(), std::errc::io_error);
    EXPECT_EQ(restore_rollback(database(), safety, env, &unflushed), "");
    EXPECT_EQ(unflushed, eio);
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// A restore whose audit row cannot be written (a full disk) says so in its outcome.
TEST_F(Restore, AnAuditRowThatCannotBeWrittenIsReported) {
    const fs::path backup = database_with_backup(latest_schema_version());
    {
        const Connection conn = open_connection(backup, OpenMode::read_write);
        exec_sql(conn.get(), "CREATE TRIGGER full_disk BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    }
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups(), env);
    EXPECT_THAT(o.audit_error, testing::HasSubstr("database or disk is full"));
    EXPECT_THAT(restore_warnings({}, o.audit_error), testing::ElementsAre("恢复已完成，但审计记录未能写入：" + o.audit_error));
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

// A source that is no file (a folder; a named pipe, or a link to one, whose first read
// would wait for ever, past any stop) is refused before it is opened. A link to a backup
// file is a backup file.
TEST_F(Restore, ASourceThatIsNoFileIsRefusedBeforeItIsRead) {
    const fs::path backup = database_with_backup(latest_schema_version());
    fs::create_directory(dir / "folder.db");
    std::vector<fs::path> sources{dir / "folder.db"};
#ifndef _WIN32
    ASSERT_EQ(mkfifo((dir / "pipe.db").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe.db", dir / "to-pipe.db");
    sources.insert(sources.end(), {dir / "pipe.db", dir / "to-pipe.db"});
#endif
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        EXPECT_EQ(app_error_of([&] { restore_database(source, database(), "cli", "命令行", backups(), env); }),
                  "BACKUP_INVALID 备份不是普通文件（可能是文件夹、管道或设备）：" + path_to_utf8(source));
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    }
#ifndef _WIN32
    fs::create_symlink(backup, dir / "to-backup.db");
    restore_database(dir / "to-backup.db", database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
#endif
}

// The copy of the backup that the checks read is the file renamed over the database: a
// copy truncated, damaged in place (its size and time kept) or replaced (by another file
// of the same content, by a link to one) while the restore waits for the backup lock is
// refused, with the database as it was and no copy left.
TEST_F(Restore, TheCopyRenamedIsTheCopyTheChecksRead) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path copy = restore_copy_path(database());
    const fs::path elsewhere = dir / "elsewhere.db";
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"truncated", [&] { fs::resize_file(copy, fs::file_size(copy) / 2); }},
        {"damaged in place, its size and time kept",
         [&] {
             const fs::file_time_type stamp = fs::last_write_time(copy);
             {
                 // The whole second half, page headers included: 64 bytes in the middle may
                 // fall in a page's unused space and leave the content as it was.
                 const std::uintmax_t size = fs::file_size(copy);
                 std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
                 file.seekp(static_cast<std::streamoff>(size / 2));
                 file << std::string(size - size / 2, '\x5a');
             }
             fs::last_write_time(copy, stamp);
         }},
        {"replaced by another file of the same content",
         [&] {
             fs::rename(copy, elsewhere);
             fs::copy_file(elsewhere, copy);
         }},
#ifndef _WIN32
        {"replaced by a link",
         [&] {
             fs::copy_file(copy, elsewhere, fs::copy_options::overwrite_existing);
             fs::remove(copy);
             fs::create_symlink(elsewhere, copy);
         }},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_restore_step_hook([&](RestoreStep step) {
            if (step == RestoreStep::copy_checked) c.change();
        });
        const std::string error =
            app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); });
        set_restore_step_hook({});
        EXPECT_THAT(error, testing::StartsWith("RESTORE_FAILED 恢复失败：恢复副本在检查后被改动或替换：" + path_to_utf8(copy)));
        EXPECT_THAT(error, testing::HasSubstr("；恢复未执行，数据库未改动（恢复前安全备份 "));
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
        std::error_code ec;
        EXPECT_EQ(fs::symlink_status(copy, ec).type(), fs::file_type::not_found);
        fs::remove(elsewhere);
    }
    restore_database(backup, database(), "cli", "命令行", backups(), env);
    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
}

#ifndef _WIN32
// A backup swapped for a named pipe after its type was checked is never waited on: its
// open returns at once and is refused as the check would have refused it, the database as
// it was. (Should the restoring thread wait in the pipe's open, the kernel says so, and a
// writer opened on the pipe ends the wait: the test fails instead of hanging.)
TEST_F(Restore, ABackupSwappedForAPipeAfterItsCheckIsRefusedWithoutWaiting) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path kept = dir / "kept.db";
    std::atomic<bool> done{false};
    std::atomic<pid_t> restoring{0};
    std::atomic<bool> waited{false};
    std::thread watcher([&] {
        while (!done.load()) {
            if (restoring.load() != 0 &&
                read_file("/proc/self/task/" + std::to_string(restoring.load()) + "/wchan") == "wait_for_partner") {
                waited = true;
                const int fd = ::open(backup.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::yield();
        }
    });
    set_restore_step_hook([&](RestoreStep step) {
        if (step != RestoreStep::source_checked) return;
        fs::rename(backup, kept);
        ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0);
        restoring = static_cast<pid_t>(::gettid());
    });
    const std::string error = app_error_of([&] { restore_database(backup, database(), "cli", "命令行", backups(), env); });
    set_restore_step_hook({});
    done = true;
    watcher.join();
    EXPECT_FALSE(waited.load()) << "the restore waited in the open of the pipe";
    EXPECT_EQ(error, "BACKUP_INVALID 备份不是普通文件（可能是文件夹、管道或设备）：" + path_to_utf8(backup));
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(fs::exists(restore_copy_path(database())));
}
#endif
