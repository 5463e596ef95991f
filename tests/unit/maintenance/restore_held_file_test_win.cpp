// A restore while another Windows program holds app.db open: without sharing it, the
// safety copy cannot read it and the restore says which program's doing that is, naming
// the file; sharing reading and writing (as SQLite holds a database), the copy is made but
// the file cannot be replaced, and the restore says that nothing was changed and names
// the safety copy. The holder is the test build's stand-in program.
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "maintenance/backup_file.h"
#include "maintenance/env.h"
#include "maintenance/restore.h"
#include "platform/utf16_text.h"
#include "support/app_error_of.h"
#include "support/eventually.h"
#include "support/server_process.h"
#include "support/sql_rows.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <fstream>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) { return platform::utf16_to_utf8(path.wstring()); }

}  // namespace

TEST(RestoreBesideAHolder, NamesTheFileAnotherProgramHoldsAndChangesNothing) {
    const struct {
        bool share_read_write;
        std::string starts;
        std::string ends;
    } cases[] = {
        {false, "RESTORE_FAILED 无法创建恢复前备份：文件被另一个程序占用：", "app.db"},
        {true, "RESTORE_FAILED 恢复失败：无法替换数据库文件：", " 已保留）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share_read_write ? "sharing reading and writing" : "sharing nothing");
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
        const fs::path held = dir / "held";
        const fs::path release = dir / "release";
        ServerSandbox sandbox;
        const fs::path holder = write_stand_in(dir.path(), "holder",
                                               {.hold_open = database, .share_read_write = c.share_read_write,
                                                .count = held, .wait_for = release});
        ServerProcess running({{}, sandbox.env, {}, holder});
        ASSERT_TRUE(eventually([&] { return fs::exists(held); })) << running.output(Stream::err);

        const std::string error =
            app_error_of([&] { restore_database(backup, database, "cli", "命令行", dir / "backups", system_env()); });
        EXPECT_THAT(error, testing::StartsWith(c.starts));
        EXPECT_THAT(error, testing::EndsWith(c.ends));
        if (c.share_read_write) {
            EXPECT_THAT(error, testing::HasSubstr("；恢复未执行，数据库未改动（恢复前安全备份 pre-restore-"));
        } else {
            EXPECT_THAT(error, testing::HasSubstr(utf8(database)));
        }

        std::ofstream(release).put('x');
        const auto ended = running.wait_exit();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, ExitStatus::with_code(0));
        Db db(database, 1);
        EXPECT_EQ(sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;"),
                  (std::vector<std::string>{"A", "B"}));
    }
}
