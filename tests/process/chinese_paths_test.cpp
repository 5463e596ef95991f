// Paths with Chinese names given on the command line: the data directory "数据 2026" and a
// restore file "恢复 副本.db" are opened, backed up and restored by the real program
// (on Windows every path goes through UTF-16, so a narrow code page would lose them).
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "serving.h"
#include "support/server_process.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

void add_unit(const fs::path& file, const std::string& code) {
    Db db(file, 1);
    migrate(db);
    sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('" + code + "', '" + code +
                      "', '', '');");
}

}  // namespace

TEST(ChinesePaths, ADataDirectoryAndARestoreFileWithChineseNamesAreBackedUpRestoredAndServed) {
    ServerSandbox sandbox;
    const fs::path data = sandbox.root() / fs::path(u8"数据 2026");
    fs::create_directories(data);
    add_unit(data / "app.db", "A");

    const auto backup = sandbox.run_raw({"--data", utf8(data), "--backup"});
    ASSERT_EQ(backup.status, ExitStatus::with_code(0)) << backup.out << backup.err;
    fs::path made;
    for (const auto& entry : fs::directory_iterator(data / "backups")) {
        if (entry.path().extension() == ".db") made = entry.path();
    }
    ASSERT_FALSE(made.empty()) << backup.out;
    const fs::path restore_file = sandbox.root() / fs::path(u8"恢复 副本.db");
    fs::copy_file(made, restore_file);
    add_unit(data / "app.db", "B");

    const auto restored = sandbox.run_raw({"--data", utf8(data), "--restore", utf8(restore_file)});
    ASSERT_EQ(restored.status, ExitStatus::with_code(0)) << restored.out << restored.err;
    EXPECT_EQ(units_in(data / "app.db"), std::vector<std::string>{"A"});

    auto server = sandbox.start_raw({"--data", utf8(data)});
    EXPECT_TRUE(server->wait_for_output(Stream::out, "http://127.0.0.1:")) << server->output(Stream::err);
}
