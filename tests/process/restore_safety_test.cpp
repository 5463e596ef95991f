// --restore beside another program that has the database open: a reader that keeps an
// old snapshot (as a backup run from a scheduled job does), or a writer in the middle of
// a transaction. The restore needs the database to itself: it refuses, naming the cause,
// and changes nothing; once the other program is gone it restores, its safety copy
// holding the last commits.
#include "serving.h"

#include "support/http_client.h"

#include <gmock/gmock.h>

#include <csignal>
#include <regex>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Opens the database, runs the statements given and keeps the transaction until killed.
constexpr const char* kHolder = R"(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.executescript(sys.argv[2])
print("holding", flush=True)
while True:
    time.sleep(3600)
)";

class RestoreBesideAnotherProgram : public ServedProcessTest {};

}  // namespace

TEST_F(RestoreBesideAnotherProgram, IsRefusedNamingTheCauseAndDoneOnceTheProgramIsGone) {
    const fs::path db_file = sandbox.data_dir() / "app.db";
    seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const auto backed_up = sandbox.run({"--backup"});
    ASSERT_EQ(backed_up.status, ExitStatus::with_code(0)) << backed_up.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(backed_up.out, m, std::regex(R"(备份完成: (\S+) \()"))) << backed_up.out;
    const fs::path backup = m[1].str();
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"B","name":"B"})").status, 200);
    stop();

    const struct {
        const char* who;
        const char* sql;
    } others[] = {
        {"a reader on an old snapshot", "BEGIN; SELECT COUNT(*) FROM unit;"},
        {"a writer", "BEGIN IMMEDIATE; INSERT INTO unit (code, name, created_at, updated_at) VALUES ('W', 'W', '', '');"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.who);
        LaunchOptions holder_options;
        holder_options.program = "/usr/bin/python3";
        holder_options.args = {"-c", kHolder, db_file.string(), other.sql};
        holder_options.env = sandbox.env;
        ServerProcess holder(holder_options);
        ASSERT_TRUE(holder.wait_for_output(Stream::out, "holding")) << holder.output(Stream::err);

        const auto refused = sandbox.run({"--restore", backup.string()});
        EXPECT_EQ(refused.status, ExitStatus::with_code(1));
        EXPECT_THAT(refused.out + refused.err,
                    HasSubstr("恢复未执行，数据库未改动：数据库正被另一个程序打开：" + db_file.string() +
                              "。恢复需要独占数据库，请先关闭使用它的程序（或停止服务）再重试"));
        EXPECT_THAT(refused.out + refused.err, testing::Not(HasSubstr("恢复完成")));
        holder.send_signal(SIGKILL);
        ASSERT_TRUE(holder.wait_exit().has_value());
        EXPECT_EQ(units_in(db_file), (std::vector<std::string>{"A", "B"}));
    }
    for (const auto& entry : fs::directory_iterator(sandbox.data_dir() / "backups")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("pre-restore-")) << entry.path();
    }

    const auto restored = sandbox.run({"--restore", backup.string()});
    ASSERT_EQ(restored.status, ExitStatus::with_code(0)) << restored.err;
    ASSERT_TRUE(std::regex_search(restored.out, m, std::regex(R"(恢复前备份: (\S+pre-restore-\S+\.db))"))) << restored.out;
    EXPECT_EQ(units_in(m[1].str()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(units_in(db_file), std::vector<std::string>{"A"});
}
