// Writing and checking backup files, the backup lock and the writability probe.
#include "core/db/connection.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "maintenance/backup_check.h"
#include "maintenance/backup_file.h"
#include "maintenance/backup_lock.h"
#include "maintenance/database_writable.h"
#include "maintenance/maintenance_status.h"
#include "support/app_error_of.h"
#include "support/file_age.h"
#include "support/file_mode.h"
#include "support/files.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <future>
#include <regex>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(BackupFile, BackupIsAVerifiedPrivateCopyNamedByStampAndTag) {
    MigratedDb mdb;
    // A row of the test's own lets the last check tell a real copy of this database from one that
    // merely has the right schema.
    sql_write(mdb.db(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('BOX', '箱', '', '');");
    const fs::path dir = mdb.path().parent_path() / "backups";
    const BackupResult backup = backup_database(mdb.db(), dir, "manual");

    EXPECT_TRUE(std::regex_match(backup.path.filename().string(), std::regex(R"(app-\d{8}-\d{6}-manual\.db)")));
    EXPECT_EQ(backup.bytes, fs::file_size(backup.path));
    // The copy holds the same data as the live database, so the file and its directory are open to
    // the owner alone.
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
    // The hook holds the backup at its copy step: it reports the arrival, then blocks until
    // released. A promise can be set once, so this relies on the hook running once.
    set_backup_copy_hook([&] {
        copying.set_value();
        released.wait();
    });
    struct Unhook {
        std::promise<void>& release;
        ~Unhook() {
            // The hook refers to this test's locals. It is cleared here, before the promises
            // declared above are destroyed, so a later backup cannot call into them.
            set_backup_copy_hook({});
            try {
                // On the normal path the release was already set, and setting it again throws; the
                // exception must not leave the destructor, which would end the program.
                release.set_value();
            } catch (const std::future_error&) {
            }
        }
    } unhook{release};

    // launch::async matters: a deferred task would not start before get(), and the copy would
    // never be reported as reached.
    auto backup = std::async(std::launch::async,
                             [&] { return backup_database(mdb.db(), mdb.path().parent_path() / "backups", "manual"); });
    ASSERT_EQ(copying.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the backup never reached its copy";
    auto write = std::async(std::launch::async, [&] {
        sql_write(mdb.db(), "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('CASE', '盒', '', '');");
    });
    // The result is stored and judged later. If the write did wait for the backup, the release
    // below lets both finish and the test fails with a message instead of hanging.
    const bool written_during_copy = write.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    release.set_value();
    write.get();
    const BackupResult result = backup.get();

    EXPECT_TRUE(written_during_copy) << "the write waited for the backup's copy";
    Db copy(result.path, 1);
    // CASE was written after the copy had begun, so the backup holds BOX alone while the live
    // database has both.
    EXPECT_EQ(sql_rows(copy, "SELECT code FROM unit WHERE code IN ('BOX', 'CASE') ORDER BY code;"),
              std::vector<std::string>{"BOX"});
    EXPECT_EQ(mdb.query_text("SELECT name FROM unit WHERE code = 'CASE';"), "盒");
}

TEST(BackupFile, TakenNamesGetTheNextCounter) {
    TempDir dir;
    // The plain name comes first and the counter starts at 1. An empty file is enough to take a
    // name.
    EXPECT_EQ(unique_backup_path(dir.path(), "app-x"), dir / "app-x.db");
    write_file(dir / "app-x.db", "");
    EXPECT_EQ(unique_backup_path(dir.path(), "app-x"), dir / "app-x-1.db");
    write_file(dir / "app-x-1.db", "");
    EXPECT_EQ(unique_backup_path(dir.path(), "app-x"), dir / "app-x-2.db");
}

TEST(BackupFile, ABackupDirectoryThatIsAFileIsRefusedAndNothingIsWritten) {
    MigratedDb mdb;
    const fs::path file = mdb.path().parent_path() / "not-a-dir";
    write_file(file, "x");
    EXPECT_EQ(app_error_of([&] { backup_database(mdb.db(), file, "manual"); }),
              "BACKUP_DIR_UNWRITABLE 备份目录不可写：" + file.string() + "：路径不是目录");
    // The file standing in the directory's place must keep its content.
    EXPECT_EQ(read_file(file), "x");
}

TEST(BackupCheck, SchemaChecksNameWhatIsWrong) {
    TempDir dir;
    const int latest = latest_schema_version();
    // The three files differ in where a version is recorded: nowhere, in user_version, and in the
    // schema_migration table.
    const fs::path none = make_sqlite(dir / "none.db", "CREATE TABLE t (x);");
    const fs::path older = make_sqlite(dir / "older.db", "PRAGMA user_version = 18;");
    const fs::path newer = make_sqlite(dir / "newer.db", "CREATE TABLE schema_migration (version INTEGER);"
                                                         "INSERT INTO schema_migration VALUES (" +
                                                             std::to_string(latest + 1) + ");");
    EXPECT_EQ(backup_schema_version(newer), latest + 1);
    // A source version of 0 does not make an unrecorded version acceptable, although the two might
    // seem to match.
    EXPECT_EQ(app_error_of([&] { verify_backup_schema(none, 0); }),
              "BACKUP_SCHEMA_UNKNOWN 备份未记录有效的数据库结构版本，不可用于恢复：none.db");
    // The return value is the latest version the program supports, not the 18 found in the backup.
    EXPECT_EQ(verify_backup_schema(older, 18), latest);
    EXPECT_EQ(app_error_of([&] { verify_backup_schema(older, 19); }),
              "BACKUP_SCHEMA_MISMATCH 备份记录的数据库结构版本为 v18，与源库 v19 不一致，已判定该备份不可用。");
    // The backup agrees with the source version given here and is still refused, because it is
    // above what the program supports.
    EXPECT_EQ(app_error_of([&] { verify_backup_schema(newer, latest + 1); }),
              "BACKUP_SCHEMA_TOO_NEW 备份的数据库结构版本为 v" + std::to_string(latest + 1) + "，高于当前程序支持的 v" +
                  std::to_string(latest) + "，已判定该备份不可用。");
}

TEST(BackupCheck, IntegrityRefusesMissingAndForeignFiles) {
    TempDir dir;
    write_file(dir / "notes.db", "just some text, not a database at all");
    EXPECT_EQ(app_error_of([&] { verify_backup_integrity(dir / "gone.db"); }),
              "BACKUP_NOT_FOUND 备份文件不存在：" + (dir / "gone.db").string());
    // The start alone is compared, as the rest of the message describes the read error.
    EXPECT_THAT(app_error_of([&] { verify_backup_integrity(dir / "notes.db"); }),
                testing::StartsWith("BACKUP_INVALID 备份文件无法读取："));
    EXPECT_NO_THROW(verify_backup_integrity(make_sqlite(dir / "ok.db", "CREATE TABLE t (x);")));
}

TEST(BackupLock, FreshLocksHoldStaleOnesAreTakenOver) {
    TempDir dir;
    {
        // Both locks live in this block, so the second is tried while the first is held; leaving
        // the block releases it.
        BackupLock first(dir.path());
        ASSERT_TRUE(first.acquired());
        BackupLock second(dir.path());
        EXPECT_FALSE(second.acquired());
    }
    EXPECT_FALSE(fs::exists(dir / ".backup.lock")) << "the holder releases its lock";

    fs::create_directory(dir / ".backup.lock");
    // The file goes in before the folder is aged, because adding an entry renews a folder's time.
    // It also makes the folder non-empty, so a takeover has to clear the content too.
    write_file(dir / ".backup.lock" / "left-over", "x");
    // Two seconds short: Windows reads a folder's time to the second, rounded down.
    age(dir / ".backup.lock", std::chrono::seconds(7198));
    {
        BackupLock young(dir.path());
        EXPECT_FALSE(young.acquired());
    }
    EXPECT_TRUE(fs::exists(dir / ".backup.lock" / "left-over")) << "a lock not taken is never touched";

    // Just over two hours, where the age before was just under: the limit lies between the two.
    age(dir / ".backup.lock", std::chrono::seconds(7201));
    {
        BackupLock stale(dir.path());
        EXPECT_TRUE(stale.acquired());
        EXPECT_FALSE(fs::exists(dir / ".backup.lock" / "left-over"));
    }
    EXPECT_FALSE(fs::exists(dir / ".backup.lock"));
}

TEST(DatabaseWritable, ProbesAnIdleDatabaseAndNeverWaitsForABusyWriter) {
    MigratedDb mdb;
    EXPECT_EQ(database_writable_now(mdb.db()), std::optional<bool>(true));
    // Built while the database is idle, before the writer is taken below.
    MaintenanceStatus status(mdb.db(), mdb.path().parent_path() / "backups", false);

    std::promise<void> holding;
    std::promise<void> release;
    auto writer = std::async(std::launch::async, [&] {
        mdb.db().with_writer([&](sqlite3*) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the probe could run before the writer is held and find the database idle.
    holding.get_future().wait();
    // No value means "not known", which differs from false. A probe that waited would hang here,
    // since the release comes further down.
    EXPECT_EQ(database_writable_now(mdb.db()), std::nullopt);
    // The health answer comes back while the writer is held, with the last known value.
    EXPECT_EQ(status.backup_health()["database_writable"], true);
    release.set_value();
    writer.get();
}
