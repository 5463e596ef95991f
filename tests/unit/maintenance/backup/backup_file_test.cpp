// Writing and checking backup files, the backup lock and the writability probe.
#include "core/db/connection.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/logger.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/backup/backup_temp_file.h"
#include "maintenance/database_writable.h"
#include "maintenance/backup/maintenance_status.h"
#include "maintenance/backup/unfinished_backups.h"
#include "platform/file_lock.h"
#include "platform/process_info.h"
#include "support/app_error_of.h"
#include "support/file_age.h"
#include "support/file_mode.h"
#include "support/held_file.h"
#include "support/files.h"
#include "support/migrated_db.h"
#include "support/no_replace_renames_refused.h"
#include "support/sql_rows.h"
#include "support/stand_in.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <thread>
#include <regex>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(BackupFile, BackupIsAVerifiedPrivateCopyNamedByStampAndTag) {
    MigratedDb mdb;
    sql_write(mdb.db(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('BOX', '箱', '', '');");
    const fs::path dir = mdb.path().parent_path() / "backups";
    const BackupResult backup = backup_database(mdb.db(), dir, "manual");

    EXPECT_TRUE(std::regex_match(backup.path.filename().string(), std::regex(R"(app-\d{8}-\d{6}-manual\.db)")));
    EXPECT_EQ(backup.bytes, fs::file_size(backup.path));
    EXPECT_TRUE(has_mode(backup.path, 0600));
    EXPECT_TRUE(has_mode(dir, 0700));
    EXPECT_EQ(backup_schema_version(backup.path), latest_schema_version());
    Db copy(backup.path, 1);
    EXPECT_EQ(sql_rows(copy, "SELECT name FROM unit WHERE code = 'BOX';"), std::vector<std::string>{"箱"});
}

TEST(BackupFile, AWriteCompletesWhileABackupCopiesAndTheCopyKeepsItsStartingState) {
    MigratedDb mdb;
    sql_write(mdb.db(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('BOX', '箱', '', '');");
    std::promise<void> copying;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    set_backup_copy_hook([&] {
        copying.set_value();
        released.wait();
    });
    struct Unhook {
        std::promise<void>& release;
        ~Unhook() {
            set_backup_copy_hook({});
            try {
                release.set_value();
            } catch (const std::future_error&) {
            }
        }
    } unhook{release};

    auto backup = std::async(std::launch::async,
                             [&] { return backup_database(mdb.db(), mdb.path().parent_path() / "backups", "manual"); });
    ASSERT_EQ(copying.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the backup never reached its copy";
    auto write = std::async(std::launch::async, [&] {
        sql_write(mdb.db(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('CASE', '盒', '', '');");
    });
    const bool written_during_copy = write.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    release.set_value();
    write.get();
    const BackupResult result = backup.get();

    EXPECT_TRUE(written_during_copy) << "the write waited for the backup's copy";
    Db copy(result.path, 1);
    EXPECT_EQ(sql_rows(copy, "SELECT code FROM unit WHERE code IN ('BOX', 'CASE') ORDER BY code;"),
              std::vector<std::string>{"BOX"});
    EXPECT_EQ(mdb.query_text("SELECT name FROM unit WHERE code = 'CASE';"), "盒");
}

// The names directly in the directory, sorted.
std::vector<std::string> backup_dir_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While its copy runs, the backup exists only under a temporary name that its writer holds
// locked; it gets a final name once done, and a name someone took meanwhile stays theirs.
TEST(BackupFile, ABackupAppearsOnlyUnderItsFinalNameWhenDoneAndNeverOverwritesOne) {
    MigratedDb mdb;
    const fs::path dir = mdb.path().parent_path() / "backups";
    fs::path planted;
    std::vector<std::string> while_copying;
    std::size_t swept_while_copying = 99;
    set_backup_copy_hook([&] {
        while_copying = backup_dir_names(dir);
        swept_while_copying = remove_unfinished_backups(dir);
        for (const std::string& name : while_copying) {
            if (!is_backup_temp_name(name)) continue;
            planted = dir / (name.substr(0, name.rfind(".db.")) + ".db");
            write_file(planted, "someone else's file");
        }
    });
    struct Unhook {
        ~Unhook() { set_backup_copy_hook({}); }
    } unhook;
    const BackupResult backup = backup_database(mdb.db(), dir, "manual");

    ASSERT_EQ(while_copying.size(), 1u) << testing::PrintToString(while_copying);
    EXPECT_TRUE(std::regex_match(while_copying[0], std::regex(R"(app-\d{8}-\d{6}-manual\.db\.\d+-\d+\.partial)")))
        << while_copying[0];
    EXPECT_EQ(swept_while_copying, 0u) << "the file of a running backup is its writer's";
    ASSERT_FALSE(planted.empty());
    EXPECT_EQ(read_file(planted), "someone else's file");
    EXPECT_EQ(backup.path, planted.parent_path() / (planted.stem().string() + "-1.db"));
    EXPECT_EQ(backup_dir_names(dir), (std::vector<std::string>{backup.path.filename().string(), planted.filename().string()}));
    EXPECT_EQ(backup.bytes, fs::file_size(backup.path));
    EXPECT_NO_THROW(verify_backup_integrity(backup.path));
}

// Also where the file system can neither rename without replacing nor link (FAT or exFAT
// through FUSE, some SMB shares): the name is checked free, and nothing is overwritten.
TEST(BackupTempFile, PublishTakesTheFirstNameFreeWithItsCompanionsAndAnUnpublishedFileGoes) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "no-replace rename refused" : "no-replace rename");
        const NoReplaceRenamesRefused refusing(refused);
        TempDir dir;
        write_file(dir / "app-x.db", "theirs");
        write_file(dir / "app-x-1.db-wal", "their log");
        {
            BackupTempFile temp(dir.path(), "app-x");
            EXPECT_TRUE(is_backup_temp_name(temp.path()));
            write_file(temp.path(), "mine");
            write_file(temp.path().string() + "-wal", "my log");
            EXPECT_EQ(temp.publish({"-wal"}), dir / "app-x-2.db");
        }
        {
            BackupTempFile temp(dir.path(), "app-x");
            write_file(temp.path(), "mine too");
            EXPECT_EQ(temp.publish(), dir / "app-x-1.db");
        }
        {
            BackupTempFile failed(dir.path(), "app-x");
            write_file(failed.path(), "half a copy");
            write_file(failed.path().string() + "-journal", "its journal");
        }
        EXPECT_EQ(backup_dir_names(dir.path()),
                  (std::vector<std::string>{"app-x-1.db", "app-x-1.db-wal", "app-x-2.db", "app-x-2.db-wal", "app-x.db"}));
        EXPECT_EQ(read_file(dir / "app-x.db"), "theirs");
        EXPECT_EQ(read_file(dir / "app-x-1.db-wal"), "their log");
        EXPECT_EQ(read_file(dir / "app-x-1.db"), "mine too");
        EXPECT_EQ(read_file(dir / "app-x-2.db"), "mine");
        EXPECT_EQ(read_file(dir / "app-x-2.db-wal"), "my log");
    }
}

TEST(BackupTempFile, OnlyTemporaryNamesAreRecognised) {
    for (const char* name : {"app-20250102-030405-daily.db.4711-3.partial", "pre-restore-20250102-030405.db.1-22.partial",
                             "app-20250102-030405-daily-1.db.4711-3.partial"}) {
        EXPECT_TRUE(is_backup_temp_name(name)) << name;
    }
    for (const char* name : {"app-20250102-030405-daily.db", "app-20250102-030405-daily.db.tmp",
                             "app-20250102-030405-daily.db.4711-3.partial-journal", "notes.db.4711-3.partial",
                             "app-20250102-030405-daily.db.4711-.partial", "app-20250102-030405-daily.db.x-3.partial",
                             "app-20250102-030405-daily.4711-3.partial"}) {
        EXPECT_FALSE(is_backup_temp_name(name)) << name;
    }
}

TEST(BackupFile, ABackupDirectoryThatIsAFileIsRefusedAndNothingIsWritten) {
    MigratedDb mdb;
    const fs::path file = mdb.path().parent_path() / "not-a-dir";
    write_file(file, "x");
    EXPECT_EQ(app_error_of([&] { backup_database(mdb.db(), file, "manual"); }),
              "BACKUP_DIR_UNWRITABLE 备份目录不可写：" + file.string() + "：路径不是目录");
    EXPECT_EQ(read_file(file), "x");
}

TEST(BackupCheck, SchemaChecksNameWhatIsWrong) {
    TempDir dir;
    const int latest = latest_schema_version();
    const fs::path none = make_sqlite(dir / "none.db", "CREATE TABLE t (x);");
    const fs::path older = make_sqlite(dir / "older.db", "PRAGMA user_version = 18;");
    const fs::path newer = make_sqlite(dir / "newer.db", "CREATE TABLE schema_migration (version INTEGER);"
                                                         "INSERT INTO schema_migration VALUES (" +
                                                             std::to_string(latest + 1) + ");");
    EXPECT_EQ(backup_schema_version(newer), latest + 1);
    EXPECT_EQ(app_error_of([&] { verify_backup_schema(none, 0); }),
              "BACKUP_SCHEMA_UNKNOWN 备份未记录有效的数据库结构版本，不可用于恢复：none.db");
    EXPECT_EQ(verify_backup_schema(older, 18), latest);
    EXPECT_EQ(app_error_of([&] { verify_backup_schema(older, 19); }),
              "BACKUP_SCHEMA_MISMATCH 备份记录的数据库结构版本为 v18，与源库 v19 不一致，已判定该备份不可用。");
    EXPECT_EQ(app_error_of([&] { verify_backup_schema(newer, latest + 1); }),
              "BACKUP_SCHEMA_TOO_NEW 备份的数据库结构版本为 v" + std::to_string(latest + 1) + "，高于当前程序支持的 v" +
                  std::to_string(latest) + "，已判定该备份不可用。");
}

TEST(BackupCheck, IntegrityRefusesMissingAndForeignFiles) {
    TempDir dir;
    write_file(dir / "notes.db", "just some text, not a database at all");
    EXPECT_EQ(app_error_of([&] { verify_backup_integrity(dir / "gone.db"); }),
              "BACKUP_NOT_FOUND 备份文件不存在：" + (dir / "gone.db").string());
    EXPECT_THAT(app_error_of([&] { verify_backup_integrity(dir / "notes.db"); }),
                testing::StartsWith("BACKUP_INVALID 备份文件无法读取："));
    EXPECT_NO_THROW(verify_backup_integrity(make_sqlite(dir / "ok.db", "CREATE TABLE t (x);")));
}

namespace {

// The entries of the backup directory that belong to its lock, under any name.
std::vector<std::string> lock_entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".backup.lock")) names.push_back(name);
    }
    return names;
}

// A lock as its holder leaves it; `marked` as a holder of the owner file makes it.
void plant_holder(const fs::path& lock, const nlohmann::json& holder, bool marked) {
    fs::create_directories(lock);
    write_file(lock / "holder.json", holder.dump());
    if (marked) write_file(lock / "owner", "");
}

// The backup directory's log, read for the lock's WARN lines.
struct OwnLog {
    TempDir dir;
    OwnLog() { init_logger({.dir = dir.path()}); }
    ~OwnLog() { close_logger(); }
    std::string text() const { return read_file(dir / "app.log"); }
};

}  // namespace

// What a kill at each step of taking, taking over or letting go of the lock leaves, what a
// reader kept, and what an older version left once it ended: the next attempt takes it
// over at once, however young, removes what the ended holder was writing, names a holder
// in its WARN line only when one is written, and leaves its own mark and holder.
TEST(BackupLock, WhateverAKillAReaderOrAnEndedOlderVersionLeftIsTakenOverAtOnce) {
    const std::uint32_t me = platform::current_process_id();
    const std::string mine = platform::process_start_time(me);
    // This process's id with another start time names a process that has ended.
    const nlohmann::json ended{{"pid", me}, {"start", "1"}};
    const std::string nameless = "接管备份锁：留下它的进程已不在运行（";
    const std::string named = "接管备份锁：持有它的进程 " + std::to_string(me) + " 已不在运行（";
    const std::string partial = "app-20250101-010101-manual.db.77-1.partial";
    const std::string half = "app-20250101-010101-manual.db";
    struct Case {
        std::string left_by;
        std::function<void(const fs::path& lock)> plant;
        std::string warn;                 // empty: no takeover line
        std::vector<std::string> gone;    // in the backup directory
    };
    const auto with_holder = [](nlohmann::json holder, bool marked) {
        return [=](const fs::path& lock) { plant_holder(lock, holder, marked); };
    };
    const std::vector<Case> cases = {
        {"a kill after making the directory or after removing its mark; a kill in a takeover after emptying it; "
         "an older version killed before it wrote holder.json",
         [](const fs::path& lock) { fs::create_directories(lock); }, nameless, {}},
        {"a kill after the mark, before holder.json",
         [](const fs::path& lock) { write_file(lock / "owner", ""); }, nameless, {}},
        {"a kill while holder.json was written",
         [](const fs::path& lock) {
             write_file(lock / "owner", "");
             write_file(lock / "holder.json.77-1.tmp", R"({"pid": 4)");
         },
         nameless, {}},
        {"a marked directory whose holder.json is cut short",
         [](const fs::path& lock) {
             write_file(lock / "owner", "");
             write_file(lock / "holder.json", R"({"pid": 4)");
         },
         nameless, {}},
        {"a kill while a backup was written", with_holder({{"pid", me}, {"start", "1"}, {"file", partial}}, true),
         named, {partial, partial + "-journal"}},
        {"a takeover of the previous version killed after its mark went, a reader having kept holder.json",
         with_holder(ended, false), named, {}},
        {"this process let go while a reader kept holder.json", with_holder({{"pid", me}, {"start", mine}}, true), "", {}},
        {"an older version killed while it copied", with_holder({{"pid", me}, {"start", "1"}, {"file", half}}, false),
         named, {half, half + "-journal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left_by);
        TempDir dir;
        OwnLog log;
        const fs::path lock = dir / ".backup.lock";
        c.plant(lock);
        for (const std::string& file : c.gone) write_file(dir / file, "the first pages");
        write_file(dir / "app-20250101-000000-manual.db", "a finished backup");
        {
            BackupLock taken(dir.path());
            ASSERT_TRUE(taken.acquired());
            const auto holder = nlohmann::json::parse(read_file(lock / "holder.json"));
            EXPECT_EQ(holder, nlohmann::json({{"pid", me}, {"start", mine}}));
            EXPECT_TRUE(fs::exists(lock / "owner"));
            EXPECT_EQ(entry_count(lock), 2u);
            for (const std::string& file : c.gone) EXPECT_FALSE(fs::exists(dir / file)) << file;
            EXPECT_TRUE(fs::exists(dir / "app-20250101-000000-manual.db"));
        }
        EXPECT_THAT(lock_entries(dir.path()), testing::IsEmpty());
        const std::string text = log.text();
        if (c.warn.empty()) {
            EXPECT_THAT(text, testing::Not(testing::HasSubstr("接管备份锁")));
        } else {
            EXPECT_THAT(text, testing::HasSubstr(c.warn + lock.string() + "）"));
        }
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("进程 0 ")));
        if (c.gone.size() == 2 && c.gone[0] == half) {
            EXPECT_THAT(text, testing::HasSubstr("已删除中断的备份留下的文件：" + (dir / half).string()));
        }
    }
}

// A holder that let go of the lock and still runs, its directory left behind (a reader
// kept holder.json): the takeover says that it let go, not that it has ended.
TEST(BackupLock, ATakeoverFromAHolderThatStillRunsSaysItLetGo) {
    TempDir programs;
    const ServerSandbox sandbox;
    ServerProcess other(LaunchOptions{{}, sandbox.env, {}, write_stand_in(programs.path(), "other", {.wait_for = programs / "end"})});
    const std::int64_t pid = other.pid();
    const std::string start = platform::process_start_time(pid);
    ASSERT_FALSE(start.empty());
    TempDir dir;
    OwnLog log;
    const fs::path lock = dir / ".backup.lock";
    plant_holder(lock, {{"pid", pid}, {"start", start}}, true);
    {
        BackupLock taken(dir.path());
        EXPECT_TRUE(taken.acquired());
    }
    EXPECT_THAT(log.text(), testing::HasSubstr("接管备份锁：持有它的进程 " + std::to_string(pid) + " 已放开它（仍在运行）（" +
                                               lock.string() + "）"));
    write_file(programs / "end", "");
    EXPECT_TRUE(other.wait_exit().has_value());
}

// Another program holds holder.json so that it cannot go (on Windows a reader without
// delete sharing) while the holder lets go and while the next one tries: that one is
// refused naming the file and why, not as busy, and the lock keeps its mark; once the
// reader lets go, the next attempt takes the lock over at once.
TEST(BackupLock, AHolderFileThatCannotGoRefusesNamingItUntilItIsLetGo) {
    TempDir dir;
    const fs::path lock = dir / ".backup.lock";
    std::optional<HeldFile> reader;
    {
        BackupLock first(dir.path());
        ASSERT_TRUE(first.acquired());
        reader.emplace(lock / "holder.json");
        if (!reader->held()) GTEST_SKIP() << "the system will not hold the file here";
    }
    EXPECT_TRUE(fs::exists(lock / "owner"));
    EXPECT_THAT(app_error_of([&] { BackupLock next(dir.path()); }),
                testing::StartsWith("BACKUP_LOCK_INVALID 备份锁无法使用：" + (lock / "holder.json").string() +
                                    "：无法清空备份锁目录："));
    EXPECT_TRUE(fs::exists(lock / "owner"));
    EXPECT_FALSE(fs::exists(dir / ".backup.lock.owner")) << "the refusal lets the owner file go";
    reader.reset();
    BackupLock next(dir.path());
    EXPECT_TRUE(next.acquired());
}

// Shapes nobody makes where the lock's directory or owner file should be: each refuses
// naming the path and the cause (never "busy"), and is left as it was.
TEST(BackupLock, ALockOfAnOddShapeIsRefusedNamingThePathAndTheCause) {
    struct Case {
        std::string shape;
        std::function<bool(const fs::path& dir)> plant;  // false: cannot be made here
        std::string at;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"the lock directory a file", [](const fs::path& dir) { write_file(dir / ".backup.lock", "x"); return true; },
         ".backup.lock", "不是目录"},
        {"the owner file a directory",
         [](const fs::path& dir) { return fs::create_directories(dir / ".backup.lock.owner"); }, ".backup.lock.owner",
         "是目录，不是文件"},
        {"the owner file a link to nothing",
         [](const fs::path& dir) {
             std::error_code ec;
             fs::create_symlink(dir / "nowhere", dir / ".backup.lock.owner", ec);
             return !ec;
         },
         ".backup.lock.owner", "是符号链接，不会跟随"},
        {"the owner file a link to a file",
         [](const fs::path& dir) {
             write_file(dir / "elsewhere", "");
             std::error_code ec;
             fs::create_symlink(dir / "elsewhere", dir / ".backup.lock.owner", ec);
             return !ec;
         },
         ".backup.lock.owner", "是符号链接，不会跟随"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        TempDir dir;
        if (!c.plant(dir.path())) {
            std::cout << "skipped: " << c.shape << " cannot be made here\n";
            continue;
        }
        EXPECT_EQ(app_error_of([&] { BackupLock lock(dir.path()); }),
                  "BACKUP_LOCK_INVALID 备份锁无法使用：" + (dir / c.at).string() + "：" + c.cause);
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / c.at)));
    }
    TempDir dir;
    write_file(dir / ".backup.lock.owner", "");
    HeldFile unwritable(dir / ".backup.lock.owner");
    if (!unwritable.held()) GTEST_SKIP() << "the system will not hold the file here";
    EXPECT_THAT(app_error_of([&] { BackupLock lock(dir.path()); }),
                testing::StartsWith("BACKUP_LOCK_INVALID 备份锁无法使用：" + (dir / ".backup.lock.owner").string() + "："));
}

// The holder keeps the system's lock on the owner file: held, the lock holds however old
// it is and whatever process id it names (one of another PID namespace, say); let go, the
// lock is taken over at once, with the file the holder was writing when that file was a
// temporary one that no writer holds.
TEST(BackupLock, ALockIsHeldWhileItsOwnerFileIsLockedAndTakenOverAtOnceWhenNot) {
    struct Case {
        std::string writing;
        bool goes;
    };
    for (const Case& c : {Case{"app-20250101-010101-manual.db.77-1.partial", true},
                          Case{"app-20250101-010101-manual.db", false}}) {
        SCOPED_TRACE(c.writing);
        TempDir dir;
        const fs::path lock = dir / ".backup.lock";
        plant_holder(lock, {{"file", c.writing}, {"pid", 1}, {"start", "in another namespace"}}, true);
        write_file(dir / c.writing, "the first pages");
        write_file(dir / (c.writing + "-journal"), "its journal");
        auto holder = std::make_unique<platform::FileLock>();
        ASSERT_EQ(holder->try_lock(dir / ".backup.lock.owner"), platform::FileLock::Result::acquired);
        age(lock, std::chrono::hours(3));
        {
            BackupLock held(dir.path());
            EXPECT_FALSE(held.acquired());
            EXPECT_EQ(held.holder_text(), "进程 1，正在写入 " + c.writing + "；备份锁 " + lock.string());
        }
        EXPECT_TRUE(fs::exists(dir / c.writing));

        holder.reset();  // as when its process ends
        {
            BackupLock taken(dir.path());
            ASSERT_TRUE(taken.acquired());
            EXPECT_EQ(fs::exists(dir / c.writing), !c.goes);
            EXPECT_EQ(fs::exists(dir / (c.writing + "-journal")), !c.goes);
            const auto mine = nlohmann::json::parse(read_file(lock / "holder.json"));
            EXPECT_EQ(mine["pid"], platform::current_process_id());
            EXPECT_EQ(mine["start"], platform::process_start_time(platform::current_process_id()));
            EXPECT_FALSE(mine.contains("file"));
            taken.note_writing(dir / "app-20250101-020202-daily.db");
            EXPECT_EQ(nlohmann::json::parse(read_file(lock / "holder.json"))["file"], "app-20250101-020202-daily.db");
            BackupLock second(dir.path());
            EXPECT_FALSE(second.acquired()) << "the one that took it over holds it";
        }
        EXPECT_THAT(lock_entries(dir.path()), testing::IsEmpty());
    }
}

// Threads of one process race for a lock whose holder ended, and then for a free one,
// each holding what it got until all have tried: one of them has it each time, and the
// lock is free again when it lets go.
TEST(BackupLock, OfThreadsRacingForTheLockExactlyOneHoldsIt) {
    constexpr int kThreads = 6;
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 0) {
            plant_holder(dir / ".backup.lock", {{"pid", 1}, {"start", "1"}}, true);
        }
        std::atomic<int> tried{0};
        std::atomic<int> acquired{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                BackupLock lock(dir.path());
                if (lock.acquired()) ++acquired;
                ++tried;
                while (tried.load() < kThreads) std::this_thread::yield();
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(acquired.load(), 1);
        EXPECT_THAT(lock_entries(dir.path()), testing::IsEmpty());
    }
    BackupLock next(dir.path());
    EXPECT_TRUE(next.acquired());
}

// The start removes what dead writers left under temporary names, and nothing else: files
// under a backup's final name stay whatever they hold, and so does the temporary file of a
// writer that still runs (it holds the lock).
TEST(UnfinishedBackups, OnlyTemporaryFilesWhoseWriterIsGoneAreRemoved) {
    TempDir dir;
    const fs::path whole = make_sqlite(dir / "app-20250101-010101-manual.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string header = read_file(whole).substr(0, 100);
    const std::string page = read_file(whole).substr(0, 4096);
    struct Case {
        std::string name;
        std::string content;
        bool whole;  // by its header
        bool goes;
    };
    const std::vector<Case> cases = {
        {"app-20250102-000001-daily.db", std::string(116, 'x'), false, false},
        {"app-20250102-000002-daily.db", header + std::string(16, '\0'), false, false},
        {"app-20250102-000003-manual.db", read_file(whole) + page, false, false},  // longer than its header says
        {"app-20250102-000004-manual.db", std::string(8192, '\0'), false, false},
        {"app-20250102-000005-pre-v40.db", read_file(whole), true, false},  // a journal beside it
        {"app-20250102-000005-pre-v40.db-journal", "journal", false, false},
        {"app-20250102-000006-daily.db-journal", "a journal whose file is gone", false, false},
        {"notes.db", std::string(116, 'x'), false, false},
        {"pre-restore-20250102-000007.db", std::string(116, 'x'), false, false},
        {"app-20250102-000008-daily.db.tmp", std::string(116, 'x'), false, false},
        {"app-20250102-000010-manual.db.4242-1.partial", read_file(whole), true, true},
        {"app-20250102-000010-manual.db.4242-1.partial-journal", "its journal", false, true},
        {"pre-restore-20250102-000011.db.4242-2.partial", std::string(116, 'x'), false, true},
        {"pre-restore-20250102-000011.db.4242-2.partial-wal", "its log", false, true},
        {"pre-restore-20250102-000011.db.4242-2.partial-shm", "its index", false, true},
        {"app-20250102-000012-daily.db.4242-3.partial-journal", "a journal whose file is gone", false, true},
        {"app-20250102-000013-daily.db.4242-4.partial", std::string(116, 'x'), false, false},  // its writer runs
        {"app-20250102-000013-daily.db.4242-4.partial-journal", "its journal", false, false},
        {".write-probe-20250102-000014-123456789", "probe", false, true},  // a killed probe's
        {".write-probe-20250102-000015-987654321", "probe", false, false},  // its prober runs
        {".write-probe-notes", "probe", false, false},
        {".write-probe-20250102-000016-12x", "probe", false, false},
        {"write-probe-20250102-000017-1", "probe", false, false},
    };
    for (const Case& c : cases) write_file(dir / c.name, c.content);
    platform::FileLock writer;
    ASSERT_EQ(writer.try_lock(dir / "app-20250102-000013-daily.db.4242-4.partial"), platform::FileLock::Result::acquired);
    platform::FileLock prober;
    ASSERT_EQ(prober.try_lock(dir / ".write-probe-20250102-000015-987654321"), platform::FileLock::Result::acquired);

    EXPECT_TRUE(backup_file_whole(whole));
    for (const Case& c : cases) {
        if (!c.name.ends_with("journal") && !c.name.ends_with("-wal") && !c.name.ends_with("-shm")) {
            EXPECT_EQ(backup_file_whole(dir / c.name), c.whole) << c.name;
        }
    }
    EXPECT_EQ(remove_unfinished_backups(dir.path()), 7u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.goes) << c.name;
    EXPECT_FALSE(fs::exists(dir / "app-20250102-000012-daily.db.4242-3.partial"));
    EXPECT_TRUE(fs::exists(whole));
    for (const Case& c : cases) {
        if (!c.goes) {
            EXPECT_EQ(read_file(dir / c.name), c.content) << c.name;
        }
    }

    writer.release();
    prober.release();
    EXPECT_EQ(remove_unfinished_backups(dir.path()), 3u) << "a writer that ended leaves a leftover";
}

TEST(DatabaseWritable, ProbesAnIdleDatabaseAndNeverWaitsForABusyWriter) {
    MigratedDb mdb;
    EXPECT_EQ(database_writable_now(mdb.db()), std::optional<bool>(true));
    MaintenanceStatus status(mdb.db(), mdb.path().parent_path() / "backups", false);

    std::promise<void> holding;
    std::promise<void> release;
    auto writer = std::async(std::launch::async, [&] {
        mdb.db().with_writer([&](sqlite3*) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    EXPECT_EQ(database_writable_now(mdb.db()), std::nullopt);
    // The health answer comes back while the writer is held, with the last known value.
    EXPECT_EQ(status.backup_health()["database_writable"], true);
    release.set_value();
    writer.get();
}
