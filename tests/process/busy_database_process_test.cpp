// Another program holding a write transaction on the database for longer than the busy
// wait, met by the real program: its start and its requests say so in the product's words,
// not SQLite's, and a backup made meanwhile writes its audit row once the database is free.
#include "serving.h"

#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "support/eventually.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <future>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBusy = "数据库正被其他程序占用，请稍后重试";

// Another program's write transaction on a database file, held until released.
class HeldWrite {
public:
    explicit HeldWrite(const fs::path& file) : conn_(open_connection(file, OpenMode::read_write)) {
        exec_sql(conn_.get(), "BEGIN IMMEDIATE;");
    }
    void release() {
        exec_sql(conn_.get(), "ROLLBACK;");
        conn_.reset();
    }

private:
    Connection conn_;
};

class BusyDatabaseProcesses : public ServedProcessTest {
protected:
    fs::path database() const { return sandbox.data_dir() / "app.db"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }
};

}  // namespace

TEST_F(BusyDatabaseProcesses, AStartBesideAnotherProgramsWriteFailsInTheProductsWords) {
    seed_database(sandbox, "");
    HeldWrite held(database());
    const auto start = sandbox.run();
    EXPECT_EQ(start.status, ExitStatus::with_code(1));
    EXPECT_THAT(start.err, HasSubstr("启动失败: " + std::string(kBusy)));
    EXPECT_THAT(start.err, testing::Not(HasSubstr("locked")));
    held.release();
}

// A request that must write answers 503 DB_BUSY while reads go on; once the other program
// lets go, the same request is served.
TEST_F(BusyDatabaseProcesses, ARequestThatMustWriteAnswers503UntilTheDatabaseIsFree) {
    seed_database(sandbox, "");
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string unit = R"({"code":"A","name":"个"})";
    HeldWrite held(database());
    EXPECT_EQ(call("POST", "/api/units", unit).error(), "503 DB_BUSY " + std::string(kBusy));
    EXPECT_EQ(call("GET", "/api/units").status, 200);
    held.release();
    const HttpReply made = call("POST", "/api/units", unit);
    EXPECT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(units_in(database()), std::vector<std::string>{"A"});
}

// The backup is made beside the other program's transaction; its audit row waits for the
// database (the log says so) and is written once the other program lets go.
TEST_F(BusyDatabaseProcesses, AManualBackupsAuditRowIsWrittenOnceTheDatabaseIsFree) {
    seed_database(sandbox, "");
    HeldWrite held(database());
    const auto backup = sandbox.start({"--backup"});
    EXPECT_TRUE(eventually([&] { return log().find("备份审计记录等待写入：" + std::string(kBusy)) != std::string::npos; }))
        << log();
    held.release();
    const auto ended = backup->wait_exit();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, ExitStatus::with_code(0)) << backup->output(Stream::err);
    const std::string out = backup->output(Stream::out);
    EXPECT_THAT(out, HasSubstr("\n备份完成: "));
    EXPECT_THAT(out, testing::Not(HasSubstr("未能")));
    const fs::path file = printed_path(out, "备份完成: ");
    Db db(database(), 1);
    EXPECT_EQ(sql_rows(db, "SELECT entity_no || '|' || detail FROM audit_log WHERE action = 'backup';"),
              std::vector<std::string>{"manual|" + std::to_string(fs::file_size(file)) + " 字节"});
}

// A session last seen over a minute ago is renewed by the next request; while another
// program holds the database that write cannot be made, and the request goes on without
// it: reads answer, and a backup is made and answered once its audit row is written.
TEST_F(BusyDatabaseProcesses, ASessionRenewalThatCannotBeWrittenFailsNoRequest) {
    seed_database(sandbox, "");
    ASSERT_NO_FATAL_FAILURE(serve());
    // The start's daily backup is done first: it would hold the backup lock while its own
    // audit row waits for the database.
    ASSERT_TRUE(eventually([&] { return log().find("每日备份完成，清理旧备份") != std::string::npos; })) << log();
    const auto age_sessions = [&] {
        Connection conn = open_connection(database(), OpenMode::read_write);
        exec_sql(conn.get(), "UPDATE app_session SET last_seen_at = datetime('now', 'localtime', '-5 minutes');");
    };
    age_sessions();
    HeldWrite held(database());
    for (const char* path : {"/api/items", "/api/restore/backups"}) {
        const HttpReply read = call("GET", path);
        EXPECT_EQ(read.status, 200) << path << " " << read.body;
    }
    std::future<HttpReply> backup = std::async(std::launch::async, [&] { return call("POST", "/api/backup", "{}"); });
    EXPECT_TRUE(eventually([&] { return log().find("备份审计记录等待写入") != std::string::npos; })) << log();
    held.release();
    const HttpReply made = backup.get();
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_TRUE(fs::is_regular_file(sandbox.data_dir() / "backups" / nlohmann::json::parse(made.body).at("file").get<std::string>()));
    EXPECT_THAT(log(), HasSubstr("会话记录未能写入，留待下次请求：" + std::string(kBusy)));
}
