// A backup file read where it lies: of the -wal and -shm that reading a WAL-format file
// makes beside it, only this reader's own are removed when it closes, and a read that
// fails names its cause in the product's words.
#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "maintenance/backup/backup_check.h"
#include "support/app_error_of.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

// A database in WAL format with the table t, closed, so nothing lies beside it.
fs::path wal_format_file(const fs::path& file) {
    {
        const Connection conn = open_connection(file, OpenMode::read_write_create);
        exec_sql(conn.get(), "PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(4096));");
    }
    return file;
}

// The rows of t as a new reader finds them; -1 when it cannot read them.
int rows_in(const fs::path& file) {
    try {
        const Connection conn = open_connection(file, OpenMode::read_only);
        Stmt st(conn.get(), "SELECT COUNT(*) FROM t;");
        return st.step() ? static_cast<int>(st.column_int(0)) : -1;
    } catch (const AppError&) {
        return -1;
    }
}

std::set<std::string> entries_of(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// Another program opens the backup while the reader has it open and commits into the log
// that the reader's read made: the log is that program's now. Whether it still has the
// file open or has closed it (its commit then lives only in the log), the reader leaves
// the log and its index alone, and every later reader finds the commit.
TEST(BackupReader, LeavesTheLogOfAProgramThatCommittedWhileItRead) {
    for (const bool other_still_open : {true, false}) {
        SCOPED_TRACE(other_still_open ? "the other program keeps the file open" : "the other program has closed it");
        TempDir dir;
        const fs::path file = wal_format_file(dir / "app-x.db");
        std::optional<Connection> other;
        {
            const BackupReader reader(file);
            ASSERT_TRUE(table_exists(reader.get(), "t"));
            ASSERT_TRUE(fs::exists(file.string() + "-wal"));
            other.emplace(open_connection(file, OpenMode::read_write));
            exec_sql(other->get(), "INSERT INTO t VALUES (2);");
            if (!other_still_open) other.reset();
        }
        EXPECT_EQ(rows_in(file), 2);
        other.reset();
        EXPECT_EQ(rows_in(file), 2);
    }
}

// With nobody else at the file, what the reader made goes again; a symbolic link to the
// backup is read through, and the files made beside its target go, not names beside the
// link.
TEST(BackupReader, RemovesTheFilesItMadeBesideTheFileItReadThroughALink) {
    TempDir dir;
    const fs::path file = wal_format_file(dir / "real.db");
    {
        const BackupReader reader(file);
        ASSERT_TRUE(table_exists(reader.get(), "t"));
    }
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"real.db"});

    std::error_code ec;
    fs::create_symlink(file, dir / "link.db", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    {
        const BackupReader reader(dir / "link.db");
        ASSERT_TRUE(table_exists(reader.get(), "t"));
    }
    EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"link.db", "real.db"}));
    EXPECT_EQ(rows_in(file), 1);
}

// A whole WAL-format backup on a disk with no room left: SQLite cannot make the index it
// reads through, and the check says the disk is full, not that the backup is unreadable
// for an I/O error.
TEST(BackupReader, AReadThatFindsItsDiskFullSaysSo) {
    const SmallVolume volume(1);
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    const fs::path file = wal_format_file(volume.path() / "app-x.db");
    {
        std::ofstream filler(volume.path() / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    const std::string error = app_error_of([&] { verify_backup_integrity(file); });
    EXPECT_THAT(error, testing::StartsWith("BACKUP_INVALID 备份文件无法读取：磁盘空间不足"));
    EXPECT_THAT(error, testing::Not(testing::HasSubstr("I/O")));
    fs::remove(volume.path() / "filler");
    EXPECT_NO_THROW(verify_backup_integrity(file));
}
