// Restore sources that are not files: a named pipe would keep the restore waiting on its
// first read for ever, past any stop; it is refused before it is opened. A link to a
// backup file is a backup file.
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/env.h"
#include "maintenance/restore/restore.h"
#include "support/app_error_of.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(RestoreSource, APipeIsRefusedBeforeItIsReadAndALinkToABackupIsRestored) {
    TempDir dir;
    const fs::path database = dir / "app.db";
    fs::path backup;
    {
        Db db(database, 1);
        migrate(db);
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
        backup = backup_database(db, dir / "backups", "manual").path;
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('B', 'B', '', '');");
    }
    const auto units = [&] {
        Db db(database, 1);
        return sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;");
    };
    const fs::path pipe = dir / "pipe.db";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, dir / "to-pipe.db");
    for (const fs::path& source : {pipe, dir / "to-pipe.db"}) {
        SCOPED_TRACE(source.string());
        EXPECT_EQ(app_error_of([&] { restore_database(source, database, "cli", "命令行", {}, system_env()); }),
                  "BACKUP_INVALID 备份不是普通文件（可能是文件夹、管道或设备）：" + source.string());
        EXPECT_EQ(units(), (std::vector<std::string>{"A", "B"}));
    }
    fs::create_symlink(backup, dir / "to-backup.db");
    restore_database(dir / "to-backup.db", database, "cli", "命令行", {}, system_env());
    EXPECT_EQ(units(), std::vector<std::string>{"A"});
}
