/*
 * Exercises Stmt, exec_sql and open_connection against real SQLite files in temporary directories.
 * The fixture tests write through short-lived Stmt temporaries and read back through a second
 * Stmt, so that binding, stepping and column reading are checked together. Errors are pinned down
 * by AppError code and by message text. The later tests look past the wrapper with
 * sqlite3_next_stmt, which lists what a connection still has prepared, to see which statements are
 * kept, reused or finalized. The last ones open connections outside the fixture, because they
 * depend on the open mode, on a missing cache or on what closing leaves on disk.
 */
#include "core/db/stmt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

// Each test gets a new directory and database, so row counts and the list of prepared statements
// start from the same state.
class StmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn_ = open_connection(dir_ / "t.db", OpenMode::read_write_create);
        // exec_sql leaves nothing prepared behind, which lets a test count statements from zero.
        exec_sql(db(), "CREATE TABLE t (i INTEGER, s TEXT);");
    }
    sqlite3* db() { return conn_.get(); }

    // Every statement the connection holds: the cached ones and any in use.
    std::vector<sqlite3_stmt*> statements() {
        std::vector<sqlite3_stmt*> all;
        // A null second argument asks SQLite for the connection's first statement; passing the
        // last one returned gives the next, until null ends the walk.
        for (sqlite3_stmt* s = sqlite3_next_stmt(db(), nullptr); s != nullptr; s = sqlite3_next_stmt(db(), s)) {
            all.push_back(s);
        }
        return all;
    }

    // Declared before conn_, so it is destroyed after it: the connection has closed its files by
    // the time the directory goes.
    test::TempDir dir_;
    Connection conn_;
};

TEST_F(StmtTest, BindsChainedAndReadsIntegersAndTextBack) {
    // The explicit length 3 keeps the byte after the NUL; building the string from the literal
    // alone would stop at "a".
    const std::string with_nul("a\0b", 3);
    Stmt(db(), "INSERT INTO t (i, s) VALUES (?, ?);").bind_int(1, INT64_MIN).bind_text(2, with_nul).run();
    Stmt(db(), "INSERT INTO t (i, s) VALUES (?, ?);").bind_int(1, INT64_MAX).bind_text(2, "库存").run();

    // Ordering by i puts the INT64_MIN row first and the INT64_MAX row second, which fixes what
    // the two steps below expect.
    Stmt read(db(), "SELECT i, s FROM t ORDER BY i;");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), INT64_MIN);
    EXPECT_EQ(read.column_text(1), with_nul);
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), INT64_MAX);
    EXPECT_EQ(read.column_text(1), "库存");
    EXPECT_FALSE(read.step());
}

// A default string_view has a null data pointer and is stored as NULL, while "" has a pointer and
// length 0 and is stored as empty text. Reading gives "" for both, so only the IS NULL column
// tells them apart.
TEST_F(StmtTest, EmptyTextIsNotNullButAViewWithoutDataIs) {
    Stmt(db(), "INSERT INTO t (i, s) VALUES (1, ?);").bind_text(1, "").run();
    Stmt(db(), "INSERT INTO t (i, s) VALUES (2, ?);").bind_text(1, std::string_view{}).run();
    Stmt read(db(), "SELECT s IS NULL, s, i FROM t ORDER BY i;");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), 0);
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), 1);
    EXPECT_EQ(read.column_text(1), "");  // NULL reads as ""
}

TEST_F(StmtTest, NullColumnsReadAsZeroAndEmpty) {
    Stmt read(db(), "SELECT NULL, NULL;");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), 0);
    EXPECT_EQ(read.column_text(1), "");
}

TEST_F(StmtTest, FailuresCarryTheirCodeAndText) {
    const std::string bad = "SELEC 1 FROM t;";
    try {
        Stmt s(db(), bad);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_PREPARE");
        const std::string msg = e.what();
        // rfind with position 0 can match only at the start, so this is a prefix check. SQLite's
        // own wording in the middle is left open; the prefix and the quoted SQL at the end are
        // fixed.
        EXPECT_EQ(msg.rfind("SQL 准备失败: ", 0), 0u) << msg;
        EXPECT_TRUE(msg.ends_with(" | " + bad)) << msg;
    }

    Stmt two(db(), "SELECT ?;");
    try {
        // The statement has one parameter and parameters count from 1, so both 2 here and 0 below
        // are out of range. A failed bind throws at once, without waiting for a step.
        two.bind_int(2, 1);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_ERROR");
        EXPECT_EQ(std::string(e.what()), "绑定整数参数: column index out of range");
    }
    try {
        two.bind_text(0, "x");
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_ERROR");
        EXPECT_EQ(std::string(e.what()).rfind("绑定文本参数: ", 0), 0u) << e.what();
    }

    exec_sql(db(), "CREATE TABLE u (x INTEGER NOT NULL);");
    try {
        Stmt(db(), "INSERT INTO u VALUES (NULL);").run();
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_STEP");
        EXPECT_EQ(std::string(e.what()), "SQL 执行失败: NOT NULL constraint failed: u.x");
    }
}

TEST_F(StmtTest, OnlyTheFirstStatementIsCompiled) {
    // SQLite compiles up to the end of the first statement and leaves the rest as a tail, which
    // Stmt does not run. The count is therefore 1, where exec_sql in the next test gives 2 for the
    // same text.
    Stmt(db(), "INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (2);").run();
    Stmt count(db(), "SELECT COUNT(*) FROM t;");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int(0), 1);
}

TEST_F(StmtTest, ExecSqlRunsEveryStatementAndQuotesTheTextOnFailure) {
    exec_sql(db(), "INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (2);");
    Stmt count(db(), "SELECT COUNT(*) FROM t;");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int(0), 2);

    try {
        exec_sql(db(), "INSERT INTO nowhere VALUES (1);");
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_EXEC");
        EXPECT_EQ(std::string(e.what()),
                  "SQL 执行失败: no such table: nowhere | INSERT INTO nowhere VALUES (1);");
    }
}

// The statements Stmt borrows from a connection's cache: reused by text, handed back
// reset and without bindings, never shared by two live Stmt, gone before the connection
// closes.
TEST_F(StmtTest, ATextUsedAgainReusesItsStatementWithoutTheOldBindings) {
    const std::string insert = "INSERT INTO t (i, s) VALUES (?, ?);";
    Stmt(db(), insert).bind_int(1, 10).bind_text(2, "x").run();
    // The temporary Stmt above is already destroyed, so the one statement found here is the one
    // its cache kept.
    ASSERT_EQ(statements().size(), 1u);
    sqlite3_stmt* first = statements().front();

    // sqlite3_reset alone keeps bindings. Had they not been cleared as well, this row would get
    // "x" from the first use and the check below would read 0.
    Stmt(db(), insert).bind_int(1, 11).run();  // the text parameter left unbound
    EXPECT_EQ(statements(), std::vector<sqlite3_stmt*>{first});
    Stmt check(db(), "SELECT s IS NULL FROM t WHERE i = 11;");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_int(0), 1);
}

TEST_F(StmtTest, NestedUseOfOneTextGetsTwoStatements) {
    exec_sql(db(), "INSERT INTO t (i) VALUES (1), (2), (3);");
    const std::string sql = "SELECT i FROM t ORDER BY i;";
    Stmt outer(db(), sql);
    std::vector<std::int64_t> seen;
    while (outer.step()) {
        seen.push_back(outer.column_int(0));
        // outer is in the middle of its scan with the same text. If inner were given the same
        // statement, its steps would use up outer's rows and seen would end early.
        Stmt inner(db(), sql);
        int rows = 0;
        while (inner.step()) ++rows;
        EXPECT_EQ(rows, 3);
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(StmtTest, ReturnedStatementsAreResetWhetherDoneHalfwayOrFailed) {
    exec_sql(db(), "INSERT INTO t (i, s) VALUES (1, 'a'), (2, 'b'), (3, 'c');");
    exec_sql(db(), "CREATE TABLE u (x INTEGER NOT NULL);");
    {
        // Leaving the scope after one row of three hands the statement back in mid-scan.
        Stmt half(db(), "SELECT i FROM t ORDER BY i;");
        ASSERT_TRUE(half.step());
    }
    const std::string insert = "INSERT INTO u (x) VALUES (?);";
    EXPECT_THROW(Stmt(db(), insert).run(), AppError);  // x left NULL
    // A statement counts as busy once it has been stepped but neither run to its end nor reset.
    // One left so would keep its read transaction open.
    for (sqlite3_stmt* s : statements()) EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);

    // The half-read statement starts from the first row; the failed one runs again.
    Stmt again(db(), "SELECT i FROM t ORDER BY i;");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.column_int(0), 1);
    // The earlier attempt stored nothing, so this row is the only one in u and the count is 1.
    Stmt(db(), insert).bind_int(1, 4).run();
    Stmt count(db(), "SELECT COUNT(*) FROM u;");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int(0), 1);
}

TEST_F(StmtTest, ManyDistinctTextsKeepTheCacheBoundedAndStillRun) {
    for (int i = 0; i < 500; ++i) {
        // Each pass has a text of its own, so no statement can be reused: 500 texts go through
        // while at most 64 statements stay prepared.
        Stmt st(db(), "SELECT " + std::to_string(i) + ";");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_int(0), i);
    }
    EXPECT_LE(statements().size(), 64u);
    // Texts with values written in (long id lists) are not kept at all.
    std::string ids = "0";
    // Brings the list to 2000 ids, 0 to 1999, which makes a text of more than 10,000 characters.
    for (int i = 1; i < 2000; ++i) ids += ", " + std::to_string(i);
    const std::size_t before = statements().size();
    Stmt(db(), "SELECT COUNT(*) FROM t WHERE i IN (" + ids + ");").run();
    EXPECT_EQ(statements().size(), before);
}

TEST(StatementCache, AConnectionWithoutACacheStillRunsStatements) {
    test::TempDir dir;
    sqlite3* raw = nullptr;
    // Opened directly through SQLite instead of open_connection, so this connection has no
    // statement cache attached.
    ASSERT_EQ(sqlite3_open((dir / "raw.db").string().c_str(), &raw), SQLITE_OK);
    for (int i = 0; i < 2; ++i) {
        Stmt st(raw, "SELECT 7;");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_int(0), 7);
    }
    EXPECT_EQ(sqlite3_next_stmt(raw, nullptr), nullptr);  // each finalized after use
    // sqlite3_close refuses with SQLITE_BUSY while a statement is still prepared, so SQLITE_OK
    // confirms the finalizing too.
    EXPECT_EQ(sqlite3_close(raw), SQLITE_OK);
}

// A connection closed with statements still prepared would stay open as a zombie, and the
// last connection's checkpoint would not remove the WAL file.
TEST(StatementCache, ClosingADbFinalizesItsStatementsSoTheWalIsRemoved) {
    test::TempDir dir;
    {
        Db db(dir / "app.db", 2);
        db.with_writer([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
        // Repeating the same two texts lets their statements be kept between calls, so closing has
        // something to finalize.
        for (int i = 0; i < 3; ++i) {
            db.write([&](sqlite3* c) { Stmt(c, "INSERT INTO t VALUES (?);").bind_int(1, i).run(); });
            db.read([](sqlite3* c) { Stmt(c, "SELECT COUNT(*) FROM t;").run(); });
        }
        ASSERT_TRUE(std::filesystem::exists(dir / "app.db-wal"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "app.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir / "app.db-shm"));
}

TEST(SqliteMemoryStatistics, AreOffOnceAConnectionIsOpen) {
    test::TempDir dir;
    Connection c = open_connection(dir / "m.db", OpenMode::read_write_create);
    exec_sql(c.get(), "CREATE TABLE t (x TEXT); INSERT INTO t VALUES (hex(randomblob(10000)));");
    // The insert handles a text of 20,000 characters, so SQLite certainly allocated memory; the
    // counter reads 0 only because it is not being kept.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST(OpenConnection, ReadWriteWithoutCreateRefusesAMissingFile) {
    test::TempDir dir;
    try {
        // The mode must reach SQLite without its create flag. The last check confirms that the
        // failed open left no empty file behind.
        open_connection(dir / "missing.db", OpenMode::read_write);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_OPEN");
        EXPECT_EQ(std::string(e.what()).rfind("打开数据库失败: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST(OpenConnection, ReadOnlyConnectionHasTheSafeSettings) {
    test::TempDir dir;
    {
        // The file has to exist before a read-only open, and the inner scope closes this
        // connection first.
        Connection rw = open_connection(dir / "x.db", OpenMode::read_write_create);
        exec_sql(rw.get(), "CREATE TABLE t (x INTEGER);");
    }
    Connection ro = open_connection(dir / "x.db", OpenMode::read_only);
    Stmt fk(ro.get(), "PRAGMA foreign_keys;");
    ASSERT_TRUE(fk.step());
    EXPECT_EQ(fk.column_int(0), 1);
    // No column is named "x y". SQLite can be set to take such a double-quoted name as a string
    // literal, which would hide a misspelled column; here it must fail.
    EXPECT_THROW(Stmt(ro.get(), R"(SELECT "x y" FROM t;)"), AppError);
    EXPECT_THROW(exec_sql(ro.get(), "INSERT INTO t VALUES (1);"), AppError);
}

}  // namespace
}  // namespace vantri
