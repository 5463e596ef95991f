// A restore while another Windows program holds a file open. A program that holds
// app.db (sharing nothing, or reading and writing as SQLite does, but never deleting)
// keeps the restore from replacing it: the restore refuses before it copies anything,
// naming the file; one that opens app.db only once the restore has begun makes the
// replace refuse, naming the file, with the database unchanged and the safety copy
// named. A backup held without sharing is named too, and so is a reader that lets others
// read app.db but not write it, at the first write. The holder is the test build's
// stand-in program.
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/env.h"
#include "maintenance/restore/restore.h"
#include "platform/utf16_text.h"
#include "support/app_error_of.h"
#include "support/eventually.h"
#include "support/server_process.h"
#include "support/sql_rows.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <memory>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) { return platform::utf16_to_utf8(path.wstring()); }

// The stand-in holding `file` open until it is let go.
class Holder {
public:
    // `sharing`: what the stand-in lets others do with the file it holds open (its share_ fields).
    Holder(const TempDir& dir, const fs::path& file, StandIn sharing) : held_(dir / "held"), release_(dir / "release") {
        sharing.hold_open = file;
        sharing.count = held_;
        sharing.wait_for = release_;
        const fs::path program = write_stand_in(dir.path(), "holder", sharing);
        process_ = std::make_unique<ServerProcess>(LaunchOptions{{}, sandbox_.env, {}, program});
        holding_ = eventually([&] { return fs::exists(held_); });
    }
    bool holding() const { return holding_; }
    std::string output() const { return process_->output(Stream::err); }
    // Lets go and waits for the stand-in to end; whether it ended well.
    bool let_go() {
        std::ofstream(release_).put('x');
        const auto ended = process_->wait_exit();
        return ended.has_value() && *ended == ExitStatus::with_code(0);
    }

private:
    fs::path held_;
    fs::path release_;
    ServerSandbox sandbox_;
    std::unique_ptr<ServerProcess> process_;
    bool holding_ = false;
};

}  // namespace

TEST(RestoreBesideAHolder, NamesTheFileAnotherProgramHoldsAndChangesNothing) {
    enum class Held { database, backup, database_once_begun };
    const struct {
        const char* what;
        Held held;
        bool share_read_write;
        bool share_delete = false;
    } cases[] = {
        {"the database, sharing nothing", Held::database, false},
        {"the database, sharing reading and writing", Held::database, true},
        {"the backup, sharing nothing", Held::backup, false},
        {"the database, opened once the restore has begun", Held::database_once_begun, true},
        {"the database, opened once the restore has begun, sharing deleting too", Held::database_once_begun, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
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
        std::unique_ptr<Holder> holder;
        const auto hold = [&](const fs::path& file) {
            holder = std::make_unique<Holder>(dir, file, StandIn{.share_read_write = c.share_read_write,
                                                                  .share_delete = c.share_delete});
            ASSERT_TRUE(holder->holding()) << holder->output();
        };
        RestoreResume resume;
        if (c.held == Held::database) hold(database);
        if (c.held == Held::backup) hold(backup);
        if (c.held == Held::database_once_begun) resume.before_target_changes = [&](const fs::path&) { hold(database); };

        const std::string error = app_error_of(
            [&] { restore_database(backup, database, "cli", "命令行", dir / "backups", system_env(), resume); });
        switch (c.held) {
        case Held::database:
            EXPECT_EQ(error, "DATABASE_IN_USE 恢复未执行，数据库未改动：文件被另一个程序占用：" + utf8(database) +
                                 "。恢复需要独占数据库，请先关闭使用它的程序（或停止服务）再重试");
            break;
        case Held::backup:
            EXPECT_EQ(error, "BACKUP_INVALID 无法打开备份：文件被另一个程序占用：" + utf8(backup));
            break;
        case Held::database_once_begun:
            EXPECT_THAT(error, testing::StartsWith("RESTORE_FAILED 恢复失败：无法替换数据库文件：文件被另一个程序占用：" +
                                                   utf8(database) + "；恢复未执行，数据库未改动（恢复前安全备份 pre-restore-"));
            break;
        }

        ASSERT_TRUE(holder != nullptr);
        EXPECT_TRUE(holder->let_go());
        Db db(database, 1);
        EXPECT_EQ(sql_rows(db, "SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code;"),
                  (std::vector<std::string>{"A", "B"}));
    }
}

// SQLite opens a database that another program reads without write sharing read-only,
// without a word; the first write names the holder instead of SQLite's "readonly database".
TEST(DatabaseBesideAHolder, AReaderThatSharesNoWritingIsNamedAtTheFirstWrite) {
    TempDir dir;
    const fs::path database = dir / "app.db";
    {
        Db db(database, 1);
        migrate(db);
    }
    Holder holder(dir, database, StandIn{.share_read = true});
    ASSERT_TRUE(holder.holding()) << holder.output();
    const std::string error = app_error_of([&] {
        Db db(database, 1);
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    });
    EXPECT_THAT(error, testing::HasSubstr("DB_BUSY 数据库正被其他程序占用，请稍后重试（另一个程序打开了数据库文件且不允许写入，"
                                          "本程序只能以只读方式打开它：" + utf8(database) + "）"));
    EXPECT_THAT(error, testing::Not(testing::HasSubstr("readonly")));
    EXPECT_TRUE(holder.let_go());
}
