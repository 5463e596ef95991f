#include "core/stmt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "core/app_error.h"
#include "core/connection.h"
#include "core/sql_exec.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

class StmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn_ = open_connection(dir_ / "t.db", OpenMode::read_write_create);
        exec_sql(db(), "CREATE TABLE t (i INTEGER, s TEXT);");
    }
    sqlite3* db() { return conn_.get(); }

    test::TempDir dir_;
    Connection conn_;
};

TEST_F(StmtTest, BindsChainedAndReadsIntegersAndTextBack) {
    const std::string with_nul("a\0b", 3);
    Stmt(db(), "INSERT INTO t (i, s) VALUES (?, ?);").bind_int(1, INT64_MIN).bind_text(2, with_nul).run();
    Stmt(db(), "INSERT INTO t (i, s) VALUES (?, ?);").bind_int(1, INT64_MAX).bind_text(2, "库存").run();

    Stmt read(db(), "SELECT i, s FROM t ORDER BY i;");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), INT64_MIN);
    EXPECT_EQ(read.column_text(1), with_nul);
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), INT64_MAX);
    EXPECT_EQ(read.column_text(1), "库存");
    EXPECT_FALSE(read.step());
}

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
        EXPECT_EQ(msg.rfind("SQL 准备失败: ", 0), 0u) << msg;
        EXPECT_TRUE(msg.ends_with(" | " + bad)) << msg;
    }

    Stmt two(db(), "SELECT ?;");
    try {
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

TEST(OpenConnection, ReadWriteWithoutCreateRefusesAMissingFile) {
    test::TempDir dir;
    try {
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
        Connection rw = open_connection(dir / "x.db", OpenMode::read_write_create);
        exec_sql(rw.get(), "CREATE TABLE t (x INTEGER);");
    }
    Connection ro = open_connection(dir / "x.db", OpenMode::read_only);
    Stmt fk(ro.get(), "PRAGMA foreign_keys;");
    ASSERT_TRUE(fk.step());
    EXPECT_EQ(fk.column_int(0), 1);
    EXPECT_THROW(Stmt(ro.get(), R"(SELECT "x y" FROM t;)"), AppError);
    EXPECT_THROW(exec_sql(ro.get(), "INSERT INTO t VALUES (1);"), AppError);
}

}  // namespace
}  // namespace vantri
