// The statements Stmt borrows from a connection's cache: reused by text, handed back
// reset and without bindings, never shared by two live Stmt, gone before the connection
// closes; and SQLite's memory statistics off once a connection is open.
#include "core/statement_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/connection.h"
#include "core/db.h"
#include "core/sql_exec.h"
#include "core/stmt.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn_ = open_connection(dir_ / "t.db", OpenMode::read_write_create);
        exec_sql(db(), "CREATE TABLE t (i INTEGER, s TEXT CHECK (s <> 'bad'));");
        exec_sql(db(), "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');");
    }
    sqlite3* db() { return conn_.get(); }

    // Every statement the connection holds: the cached ones and any in use.
    std::vector<sqlite3_stmt*> statements() {
        std::vector<sqlite3_stmt*> all;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db(), nullptr); s != nullptr; s = sqlite3_next_stmt(db(), s)) {
            all.push_back(s);
        }
        return all;
    }

    test::TempDir dir_;
    Connection conn_;
};

TEST_F(StatementCacheTest, ATextUsedAgainReusesItsStatementWithoutTheOldBindings) {
    const std::string insert = "INSERT INTO t (i, s) VALUES (?, ?);";
    Stmt(db(), insert).bind_int(1, 10).bind_text(2, "x").run();
    ASSERT_EQ(statements().size(), 1u);
    sqlite3_stmt* first = statements().front();

    Stmt(db(), insert).bind_int(1, 11).run();  // the text parameter left unbound
    EXPECT_EQ(statements(), std::vector<sqlite3_stmt*>{first});
    Stmt check(db(), "SELECT s IS NULL FROM t WHERE i = 11;");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_int(0), 1);
}

TEST_F(StatementCacheTest, NestedUseOfOneTextGetsTwoStatements) {
    const std::string sql = "SELECT i FROM t ORDER BY i;";
    Stmt outer(db(), sql);
    std::vector<std::int64_t> seen;
    while (outer.step()) {
        seen.push_back(outer.column_int(0));
        Stmt inner(db(), sql);
        int rows = 0;
        while (inner.step()) ++rows;
        EXPECT_EQ(rows, 3);
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(StatementCacheTest, ReturnedStatementsAreResetWhetherDoneHalfwayOrFailed) {
    {
        Stmt half(db(), "SELECT i FROM t ORDER BY i;");
        ASSERT_TRUE(half.step());
    }
    const std::string insert = "INSERT INTO t (i, s) VALUES (?, ?);";
    EXPECT_THROW(Stmt(db(), insert).bind_int(1, 4).bind_text(2, "bad").run(), AppError);
    for (sqlite3_stmt* s : statements()) EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);

    // The half-read statement starts from the first row; the failed one runs again.
    Stmt again(db(), "SELECT i FROM t ORDER BY i;");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.column_int(0), 1);
    Stmt(db(), insert).bind_int(1, 4).bind_text(2, "ok").run();
    Stmt count(db(), "SELECT COUNT(*) FROM t;");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int(0), 4);
}

TEST_F(StatementCacheTest, ManyDistinctTextsKeepTheCacheBoundedAndStillRun) {
    for (int i = 0; i < 500; ++i) {
        Stmt st(db(), "SELECT " + std::to_string(i) + ";");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_int(0), i);
    }
    EXPECT_LE(statements().size(), 64u);
    // Texts with values written in (long id lists) are not kept at all.
    std::string ids = "0";
    for (int i = 1; i < 2000; ++i) ids += ", " + std::to_string(i);
    const std::size_t before = statements().size();
    Stmt(db(), "SELECT COUNT(*) FROM t WHERE i IN (" + ids + ");").run();
    EXPECT_EQ(statements().size(), before);
}

TEST(StatementCache, AConnectionWithoutACacheStillRunsStatements) {
    test::TempDir dir;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "raw.db").c_str(), &raw), SQLITE_OK);
    for (int i = 0; i < 2; ++i) {
        Stmt st(raw, "SELECT 7;");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column_int(0), 7);
    }
    EXPECT_EQ(sqlite3_next_stmt(raw, nullptr), nullptr);  // each finalized after use
    EXPECT_EQ(sqlite3_close(raw), SQLITE_OK);
}

// A connection closed with statements still prepared would stay open as a zombie, and the
// last connection's checkpoint would not remove the WAL file.
TEST(StatementCache, ClosingADbFinalizesItsStatementsSoTheWalIsRemoved) {
    test::TempDir dir;
    {
        Db db(dir / "app.db", 2);
        db.with_writer([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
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
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

}  // namespace
}  // namespace vantri
