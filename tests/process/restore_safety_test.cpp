// The restore's safety copy beside a reader of another process: a program that keeps an
// old snapshot of the database open (as a backup run from a scheduled job does) keeps
// the last commits in the write-ahead log, where no checkpoint can move them; the safety
// copy must still hold them.
#include "serving.h"

#include "support/http_client.h"

#include <gmock/gmock.h>

#include <regex>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Opens the database, reads it inside a transaction and keeps that snapshot until killed.
constexpr const char* kSnapshotReader = R"(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN")
units = db.execute("SELECT COUNT(*) FROM unit").fetchone()[0]
print("snapshot of", units, "units", flush=True)
while True:
    time.sleep(3600)
)";

class RestoreBesideAReader : public ServedProcessTest {};

}  // namespace

TEST_F(RestoreBesideAReader, TheSafetyCopyHoldsAWriteCommittedAfterTheReadersSnapshot) {
    const fs::path db_file = sandbox.data_dir() / "app.db";
    seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const auto backed_up = sandbox.run({"--backup"});
    ASSERT_EQ(backed_up.status, ExitStatus::with_code(0)) << backed_up.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(backed_up.out, m, std::regex(R"(备份完成: (\S+) \()"))) << backed_up.out;
    const fs::path backup = m[1].str();

    ASSERT_NO_FATAL_FAILURE(serve());
    LaunchOptions reader_options;
    reader_options.program = "/usr/bin/python3";
    reader_options.args = {"-c", kSnapshotReader, db_file.string()};
    reader_options.env = sandbox.env;
    ServerProcess reader(reader_options);
    ASSERT_TRUE(reader.wait_for_output(Stream::out, "snapshot of")) << reader.output(Stream::err);

    ASSERT_EQ(call("POST", "/api/units", R"({"code":"B","name":"B"})").status, 200);
    stop();
    ASSERT_GT(fs::file_size(db_file.string() + "-wal"), 0u) << "the write is still only in the log";

    const auto restored = sandbox.run({"--restore", backup.string()});
    ASSERT_EQ(restored.status, ExitStatus::with_code(0)) << restored.err;
    ASSERT_TRUE(std::regex_search(restored.out, m, std::regex(R"(恢复前备份: (\S+pre-restore-\S+\.db))"))) << restored.out;
    EXPECT_EQ(units_in(m[1].str()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(units_in(db_file), std::vector<std::string>{"A"});
}
