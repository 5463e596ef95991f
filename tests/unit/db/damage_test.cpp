// Damage in the database file, met at start by the structural check or later by any
// statement, as the Db reports it.
#include "core/db/database_damage.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/db/structure_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vantri {
namespace {

using test::TempDir;

// Gives -1 when the query has no row, so that a missing answer is not taken for a count of 0.
std::int64_t count_of(const Db& db, std::string_view sql) {
    std::int64_t n = -1;
    db.read([&](sqlite3* c) {
        Stmt st(c, sql);
        if (st.step()) n = st.column_int(0);
    });
    return n;
}

// A file with a table of a few hundred pages, whose root page is then overwritten.
class DamagedFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::int64_t root = 0;
        {
            // The inner scope closes the Db before the file is overwritten. Closing copies the
            // write-ahead log into the file; otherwise sound pages in the log could hide the junk.
            Db db(file, 1);
            db.write([](sqlite3* c) {
                Stmt(c, "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL);").run();
                // 2,000 rows of 500 digits, about 1 MB, are far more than one page holds, so the
                // root only points to other pages and a search for any row has to pass through it.
                Stmt(c, R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO t (body) SELECT printf('%0500d', i) FROM n;)")
                    .run();
            });
            root = count_of(db, "SELECT rootpage FROM sqlite_master WHERE name = 't';");
            page_size = count_of(db, "PRAGMA page_size;");
        }
        // SQLite numbers pages from 1, so a root on page 2 with pages of 4,096 bytes starts at
        // byte 4,096. Page 1, with the file header and the schema, stays whole, which is why the
        // file still opens.
        overwrite((root - 1) * page_size);
    }
    void overwrite(std::int64_t offset) const {
        // Opened for reading as well, because opening for output alone would empty the file.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        const std::string junk(512, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }

    TempDir dir;
    std::filesystem::path file = dir / "app.db";
    std::int64_t page_size = 0;
};

TEST_F(DamagedFile, TheFirstStatementThatMeetsItSwitchesTheDbAndAnswersDbCorrupt) {
    Db db(file, 2);
    EXPECT_FALSE(db.damage().found());
    // This query needs only page 1, which is intact.
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM sqlite_master;"), 1);  // the damage is not met yet

    try {
        count_of(db, "SELECT COUNT(*) FROM t;");
        FAIL() << "the damaged table was read";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_CORRUPT");
        // Through the Db the caller gets the fixed message; SQLite's own words are kept in
        // damage().finding(), checked below.
        EXPECT_EQ(std::string(e.what()), kDatabaseDamagedMessage);
    }
    EXPECT_TRUE(db.damage().found());
    EXPECT_NE(db.damage().finding().find("malformed"), std::string::npos) << db.damage().finding();
    EXPECT_FALSE(db.damage().found_at().empty());
    // The writer meets it too, under the same code.
    try {
        db.write([](sqlite3* c) { Stmt(c, "UPDATE t SET body = 'x' WHERE id = 1999;").run(); });
        FAIL() << "the damaged table was written";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_CORRUPT");
    }
}

TEST_F(DamagedFile, TheStartCheckFindsItBeforeAnyStatementDoes) {
    Db db(file, 1);
    EXPECT_FALSE(check_database_structure(db));
    EXPECT_TRUE(db.damage().found());
    // The prefix shows that the finding came from the check and not from a statement that ran into
    // the damage.
    EXPECT_EQ(db.damage().finding().rfind("quick_check: ", 0), 0u) << db.damage().finding();
}

TEST_F(DamagedFile, AConnectionOutsideTheDbKeepsSqlitesWordsUnderTheSameCode) {
    // Without a Db there is no place to record the finding, so SQLite's text stays in the message
    // itself.
    const Connection plain = open_connection(file, OpenMode::read_only);
    try {
        Stmt(plain.get(), "SELECT COUNT(*) FROM t;").step();
        FAIL() << "the damaged table was read";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_CORRUPT");
        EXPECT_EQ(std::string(e.what()), "SQL 执行失败: database disk image is malformed");
    }
}

TEST(SoundFile, PassesTheStartCheck) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    db.write([](sqlite3* c) { Stmt(c, "CREATE TABLE t (id INTEGER PRIMARY KEY);").run(); });
    EXPECT_TRUE(check_database_structure(db));
    EXPECT_FALSE(db.damage().found());
}

TEST(NotADatabase, OpensDamagedInsteadOfFailing) {
    TempDir dir;
    const auto file = dir / "app.db";
    {
        std::ofstream out(file, std::ios::binary);
        // Eight thousand x's lack the header that SQLite expects at the start of a database file.
        out << std::string(8192, 'x');
    }
    Db db(file, 1);
    // The constructor returned with the damage recorded instead of throwing, so the same object
    // can still be asked about it and checked.
    EXPECT_TRUE(db.damage().found());
    EXPECT_FALSE(check_database_structure(db));
    EXPECT_NE(db.damage().finding().find("not a database"), std::string::npos) << db.damage().finding();
}

}  // namespace
}  // namespace vantri
