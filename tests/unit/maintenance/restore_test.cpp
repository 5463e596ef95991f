// Restoring a backup over the database file.
#include "core/connection.h"
#include "core/db.h"
#include "core/migrate.h"
#include "core/sql_exec.h"
#include "maintenance/backup_file.h"
#include "maintenance/restore.h"
#include "support/app_error_of.h"
#include "support/file_mode.h"
#include "support/files.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <regex>


using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

// Units A and B mark the two states: a file holding only A is the backup, a file holding both is
// the database as it was before a restore.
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
            // The inner block closes this Db before the path is returned, so a test can replace or
            // overwrite app.db with no connection of the fixture still open on it.
            Db db(database(), 1);
            if (version == latest_schema_version()) {
                migrate(db);
            } else {
                migrate_up_to(db, version);
            }
            sql_write(db, kAddA);
            // The backup is taken between the two inserts, so F lacks B. Moving either insert
            // would make the two states indistinguishable.
            backup = backup_database(db, backups(), "manual").path;
            sql_write(db, kAddB);
        }
        return backup;
    }

    std::vector<std::string> units(const fs::path& file) {
        Db db(file, 1);
        // Only the two marker codes are selected, so other units in a file do not matter, and the
        // order is fixed for comparison.
        return sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;");
    }
    std::vector<std::string> restore_audit() {
        Db db(database(), 1);
        // SQLite's || gives NULL when one operand is NULL, so a row compares equal only when
        // actor, entity_no and detail are all filled.
        return sql_rows(db, "SELECT actor || '|' || entity_no || '|' || detail FROM audit_log WHERE action = 'restore';");
    }

    TempDir dir;
};

}  // namespace

TEST_F(Restore, PutsTheBackupInPlaceKeepsASafetyCopyAndAuditsIt) {
    const fs::path backup = database_with_backup(latest_schema_version());
    // SQLite finds a log by its name beside the database file, so one left over from the old
    // database would be paired with the restored file.
    write_file(fs::path(database().string() + "-wal"), "stale log of the old database");
    const RestoreOutcome o = restore_database(backup, database(), "cli", "命令行", backups());

    EXPECT_EQ(units(database()), std::vector<std::string>{"A"});
    // The safety copy holds B as well, so it was taken before the backup replaced app.db.
    EXPECT_EQ(units(o.safety_backup), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.schema_version, latest_schema_version());
    // regex_match has to cover the whole name: eight digits, a hyphen, six digits, and nothing
    // more before the extension.
    EXPECT_TRUE(std::regex_match(o.safety_backup.filename().string(), std::regex(R"(pre-restore-\d{8}-\d{6}\.db)"))) << o.safety_backup.filename().string();
    EXPECT_TRUE(has_mode(o.safety_backup, 0600));
    EXPECT_TRUE(has_mode(database(), 0600));
    // The row is read from the restored database. The backup was made before the restore, so the
    // row must have been written after the file was put in place. The one-element vector also
    // proves that there is just one.
    EXPECT_EQ(restore_audit(), std::vector<std::string>{
                                   "cli|" + backup.filename().string() + "|来源: 命令行；备份: " +
                                   backup.filename().string() + "；schema: v" + std::to_string(latest_schema_version()) +
                                   "；恢复前安全备份: " + o.safety_backup.filename().string()});

    // A second restore in the same second takes the next name. The safety copy is a copy
    // of a live database in WAL format: reading it leaves no -wal or -shm beside it.
    const RestoreOutcome again = restore_database(o.safety_backup, database(), "cli", "命令行", backups());
    // The source here is itself a safety copy. If its name were used again, the new safety copy,
    // which holds only A, would overwrite the file being restored.
    EXPECT_NE(again.safety_backup, o.safety_backup);
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(o.safety_backup.string() + suffix)) << suffix;
}

TEST_F(Restore, RefusesBadBackupsAndLeavesTheDatabaseAsItWas) {
    const fs::path backup = database_with_backup(latest_schema_version());
    write_file(dir / "text.db", "hello");
    const fs::path newer = dir / "newer.db";
    // Starting from a copy of a good backup leaves the version number as the only thing that can
    // be refused.
    fs::copy_file(backup, newer);
    {
        const Connection conn = open_connection(newer, OpenMode::read_write);
        exec_sql(conn.get(), "PRAGMA user_version = " + std::to_string(latest_schema_version() + 1) + ";");
    }
    const fs::path unknown = dir / "unknown.db";
    {
        // This is a valid SQLite file with a table, but its user_version was never set and stays
        // at SQLite's default of 0.
        const Connection conn = open_connection(unknown, OpenMode::read_write_create);
        exec_sql(conn.get(), "CREATE TABLE t (x);");
    }
    // A hard link is the same file under an unrelated name, so comparing path text would not catch
    // it. The case with "." in its path covers another spelling of the same path.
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
        EXPECT_THAT(app_error_of([&] { restore_database(c.backup, database(), "cli", "命令行", backups()); }),
                    testing::StartsWith(c.error));
        // Checked after each case, so a refusal that damaged app.db is reported under the trace of
        // the backup that caused it.
        EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    }
    const auto audit = restore_audit();
    // A refused restore is audited too, in the database that stayed in place, with one row per
    // case. The assert stops the test before audit[0] is read from an empty list.
    ASSERT_EQ(audit.size(), std::size(cases));
    EXPECT_THAT(audit[0], testing::HasSubstr("；失败原因: 备份文件无法读取："));
    EXPECT_THAT(audit[0], testing::EndsWith("；恢复前安全备份: 无（在创建安全备份前失败）"));
    EXPECT_FALSE(fs::exists(backups() / "pre-restore-")) << "no safety copy for a refused backup";
}

TEST_F(Restore, AnOlderBackupIsRestoredAndAuditedWithTheColumnsItHas) {
    const fs::path backup = database_with_backup(30);
    const RestoreOutcome o = restore_database(backup, database(), "admin", "网页向导", backups());
    // The outcome reports the backup's own version, 30, and not the latest one. The audit row must
    // therefore fit the audit_log table as it was at that version.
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
    // Two arguments are left empty on purpose: the empty source is audited as 未知, and the empty
    // backup directory falls back to "backups" beside the target.
    const RestoreOutcome o = restore_database(backup, target, "cli", "", {});
    EXPECT_TRUE(o.safety_backup.empty());
    EXPECT_EQ(units(target), std::vector<std::string>{"A"});
    // restore_audit() reads the fixture's app.db, so the fresh target needs a connection of its
    // own.
    Db db(target, 1);
    EXPECT_THAT(sql_rows(db, "SELECT detail FROM audit_log WHERE action = 'restore';"),
                testing::ElementsAre(testing::AllOf(testing::StartsWith("来源: 未知；"),
                                                    testing::EndsWith("；恢复前安全备份: 无（目标库原本不存在）"))));
    // The directory is created even though there was no old database to copy into it.
    EXPECT_TRUE(fs::is_directory(dir / "fresh" / "backups"));
}

TEST_F(Restore, RollbackPutsTheSafetyCopyBack) {
    const fs::path backup = database_with_backup(latest_schema_version());
    const fs::path safety = dir / "safety.db";
    // Copied while app.db is intact and closed, so it holds A and B. The next two writes then
    // imitate a restore that broke off: a useless database file and a stray -shm.
    fs::copy_file(database(), safety);
    write_file(database(), "broken");
    write_file(fs::path(database().string() + "-shm"), "x");
    // Success is an empty string. A failure comes back as text, as the missing gone.db shows
    // below, and is not thrown.
    EXPECT_EQ(restore_rollback(database(), safety), "");
    EXPECT_EQ(units(database()), (std::vector<std::string>{"A", "B"}));
    // The safety copy is copied back, not moved, so it is still there if the rollback has to be
    // repeated.
    EXPECT_TRUE(fs::exists(safety));
    EXPECT_THAT(restore_rollback(database(), dir / "gone.db"), testing::StartsWith("无法写回安全备份："));
    (void)backup;
}
