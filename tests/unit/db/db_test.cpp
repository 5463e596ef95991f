/*
 * Tests Db, which serves one SQLite file in WAL mode through a single writer connection and a pool
 * of query-only readers. write runs a callback in a transaction that is committed on return and
 * rolled back on a throw; with_writer uses the same connection without a transaction; read lends
 * out a reader and takes it back afterwards. Failures arrive as AppError, and the tests provoke
 * them with a second connection, a page limit, a pipe or a directory in the file's place, then
 * check the code, the text and what was left in the table.
 */
#include "core/db/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "support/eventually.h"
#include "support/file_mode.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

using test::has_mode;
using test::TempDir;

// Takes a bare connection, so it can be used inside a callback. -1 stands for no row and cannot be
// mistaken for a count.
std::int64_t query_int(sqlite3* db, std::string_view sql) {
    Stmt stmt(db, sql);
    return stmt.step() ? stmt.column_int(0) : -1;
}

std::string query_text(sqlite3* db, std::string_view sql) {
    Stmt stmt(db, sql);
    return stmt.step() ? stmt.column_text(0) : std::string("<no row>");
}

// Reads through the pool, so it sees committed rows only and needs a free reader. The table name
// is pasted into the SQL because SQLite cannot bind a name as a parameter.
std::int64_t count_rows(Db& db, std::string_view table) {
    std::int64_t n = 0;
    db.read([&](sqlite3* c) { n = query_int(c, "SELECT COUNT(*) FROM " + std::string(table)); });
    return n;
}

// Runs fn on every reader at once: each read nests the next, and the pool hands out the
// lowest free reader, so the innermost call holds the last one.
void on_every_reader(const Db& db, const std::function<void(sqlite3*)>& fn) {
    // A std::function, because the lambda has to call itself by name. With four readers it runs at
    // depths 0 to 3 and stops there, since a fifth nested read would wait for readers its own
    // thread holds. For the same reason no other thread may hold a reader meanwhile.
    std::function<void(std::size_t)> nest = [&](std::size_t depth) {
        db.read([&](sqlite3* c) {
            fn(c);
            if (depth + 1 < db.reader_count()) nest(depth + 1);
        });
    };
    nest(0);
}

TEST(Db, OpensAtLeastOneReaderAndAsManyAsAsked) {
    TempDir dir;
    // Zero and a negative number are raised to one reader. Each Db is closed before the next opens
    // the same file.
    for (auto [asked, expected] : {std::pair{0, 1u}, {-3, 1u}, {1, 1u}, {4, 4u}}) {
        Db db(dir / "app.db", asked);
        EXPECT_EQ(db.reader_count(), expected) << "asked " << asked;
    }
}

TEST(Db, CreatesTheMissingDirectoryChain) {
    TempDir dir;
    const auto file = dir / "a" / "b" / "c" / "app.db";
    Db db(file, 1);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(Db, FileNameWithoutDirectoryCreatesNoDirectory) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back after the inner scope
    // has closed the database that was opened by a relative name.
    std::filesystem::current_path(dir.path());
    {
        Db db("app.db", 1);
        db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
    }
    std::filesystem::current_path(previous);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.is_directory()) << entry.path();
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "app.db"));
}

TEST(Db, NewFileIsAtSchemaVersionZeroInWalMode) {
    TempDir dir;
    Db db(dir / "app.db", 2);
    EXPECT_EQ(db.schema_version(), 0);
    db.with_writer([](sqlite3* c) { EXPECT_EQ(query_text(c, "PRAGMA journal_mode;"), "wal"); });
    db.with_writer([](sqlite3* c) { exec_sql(c, "PRAGMA user_version = 7;"); });
    // The version is SQLite's user_version, and it is read again on each call: the 7 set through
    // the writer shows without reopening.
    EXPECT_EQ(db.schema_version(), 7);
}

TEST(Db, DatabaseWalAndSharedMemoryFilesAreOwnerOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits or umask; the files keep the folder's inherited access list";
#else
    TempDir dir;
    const auto file = dir / "app.db";
    {
        // An older file with the usual wide permissions is narrowed too.
        sqlite3* raw = nullptr;
        // Created through SQLite directly, so that the file exists with wide permissions before a
        // Db first sees it.
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        exec_sql(raw, "CREATE TABLE t (x INTEGER);");
        sqlite3_close(raw);
        ::chmod(file.c_str(), 0644);
    }
    // Under this mask new files may still be readable by others, so 0600 has to come from the code
    // under test. The mask is shared by the process and is put back at the end.
    const mode_t old_mask = ::umask(022);
    {
        Db db(file, 2);
        db.write([](sqlite3* c) { exec_sql(c, "INSERT INTO t VALUES (1);"); });
        db.read([](sqlite3* c) { EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM t;"), 1); });
        // Checked while the Db is open and after a write and a read, because the -wal and -shm
        // files exist only while the database is in use.
        EXPECT_TRUE(has_mode(file, 0600));
        EXPECT_TRUE(has_mode(dir / "app.db-wal", 0600));
        EXPECT_TRUE(has_mode(dir / "app.db-shm", 0600));
    }
    const auto fresh = dir / "fresh.db";
    {
        Db db(fresh, 1);
        db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
        EXPECT_TRUE(has_mode(fresh, 0600));
        EXPECT_TRUE(has_mode(dir / "fresh.db-wal", 0600));
        EXPECT_TRUE(has_mode(dir / "fresh.db-shm", 0600));
    }
    ::umask(old_mask);
#endif
}

#ifndef _WIN32
// A connection never waits on a name that is no file: a database name that is a named pipe
// (as a backup swapped for one after its check) fails to open at once, where a plain
// read-only open would wait for a writer for ever. (Should the open wait, a writer opened on
// the pipe ends the wait once the kernel shows it, and the test fails instead of hanging.)
// A regular file still opens.
TEST(Db, ADatabaseNameThatIsAPipeFailsToOpenWithoutWaiting) {
    TempDir dir;
    const std::filesystem::path pipe = dir.path() / "pipe.db";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    // Zero means that the opening thread has not announced itself yet; no thread has that id.
    std::atomic<pid_t> opening{0};
    std::atomic<bool> waited{false};
    std::thread watcher([&] {
        while (!done.load()) {
            const pid_t tid = opening.load();
            // On Linux wchan names the kernel function a thread sleeps in, and wait_for_partner is
            // where opening a pipe waits for its other end.
            if (tid != 0 && test::read_file("/proc/self/task/" + std::to_string(tid) + "/wchan") == "wait_for_partner") {
                waited = true;
                // Opening the write end gives the waiting open its partner. O_NONBLOCK keeps the
                // watcher from getting stuck in turn: with no reader there, the call fails at
                // once.
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::yield();
        }
    });
    opening = static_cast<pid_t>(::gettid());
    try {
        const Connection conn = open_connection(pipe, OpenMode::read_only);
        query_int(conn.get(), "PRAGMA user_version;");
        // Not FAIL(), which would return here and destroy a watcher thread that is still joinable,
        // ending the whole program.
        ADD_FAILURE() << "the pipe opened as a database";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_OPEN") << e.what();
    }
    done = true;
    watcher.join();
    EXPECT_FALSE(waited.load()) << "an open waited on the pipe";
    const Connection file = open_connection(dir.path() / "file.db", OpenMode::read_write_create);
    EXPECT_EQ(query_int(file.get(), "PRAGMA user_version;"), 0);
}
#endif

TEST(Db, EveryConnectionEnforcesForeignKeysAndRefusesDoubleQuotedStrings) {
    TempDir dir;
    Db db(dir / "app.db", 4);
    db.write([](sqlite3* c) {
        exec_sql(c, "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                    "CREATE TABLE child (id INTEGER PRIMARY KEY,"
                    "  parent_id INTEGER NOT NULL REFERENCES parent(id));");
    });

    // These settings belong to a connection, not to the file, so the writer passing says nothing
    // about the readers and each one is checked. Only query_only differs between them.
    auto check = [](sqlite3* c, bool writer) {
        EXPECT_EQ(query_int(c, "PRAGMA foreign_keys;"), 1);
        EXPECT_EQ(query_int(c, "PRAGMA busy_timeout;"), 5000);
        EXPECT_EQ(query_int(c, "PRAGMA query_only;"), writer ? 0 : 1);
        int dqs_dml = -1, dqs_ddl = -1, load_ext = -1;
        // The -1 asks for the current state without changing it.
        sqlite3_db_config(c, SQLITE_DBCONFIG_DQS_DML, -1, &dqs_dml);
        sqlite3_db_config(c, SQLITE_DBCONFIG_DQS_DDL, -1, &dqs_ddl);
        sqlite3_db_config(c, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &load_ext);
        EXPECT_EQ(dqs_dml, 0);
        EXPECT_EQ(dqs_ddl, 0);
        EXPECT_EQ(load_ext, 0);
        try {
            // With the double-quote options on, SQLite would take the unknown name as a string and
            // accept the query. With them off it fails while being prepared, hence DB_PREPARE.
            Stmt stmt(c, R"(SELECT "no such column" FROM parent;)");
            ADD_FAILURE() << "a double-quoted text that names no column was accepted";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "DB_PREPARE");
            EXPECT_NE(std::string(e.what()).find("no such column"), std::string::npos) << e.what();
        }
        try {
            // "not authorized" shows that the call is refused outright; a mere failure to find the
            // library would read differently.
            Stmt(c, "SELECT load_extension('libnothing');").run();
            ADD_FAILURE() << "load_extension ran";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "DB_STEP");
            EXPECT_NE(std::string(e.what()).find("not authorized"), std::string::npos) << e.what();
        }
    };

    db.write([&](sqlite3* c) {
        check(c, true);
        try {
            // The error is caught inside the callback, so the surrounding write goes on and
            // commits without the row.
            exec_sql(c, "INSERT INTO child (id, parent_id) VALUES (1, 99);");
            ADD_FAILURE() << "a row pointing at no parent was accepted";
        } catch (const AppError& e) {
            EXPECT_NE(std::string(e.what()).find("FOREIGN KEY"), std::string::npos) << e.what();
        }
    });
    std::vector<sqlite3*> seen;
    on_every_reader(db, [&](sqlite3* c) {
        seen.push_back(c);
        check(c, false);
    });
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Db, ReadersCannotWrite) {
    TempDir dir;
    // One reader on purpose: if a read that throws did not give it back, the counts below would
    // wait for it without end.
    Db db(dir / "app.db", 1);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
    try {
        db.read([](sqlite3* c) { Stmt(c, "INSERT INTO t VALUES (1);").run(); });
        FAIL() << "a reader wrote";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.code == "DB_STEP" || e.code == "DB_EXEC") << e.code;
    }
    EXPECT_EQ(count_rows(db, "t"), 0);
    // The reader went back to the pool idle and serves the next read.
    EXPECT_EQ(count_rows(db, "t"), 0);
}

// Another program holding a write transaction past the busy wait: the write, and a statement
// on the writer outside a transaction, fail in the product's words, quoting neither SQLite
// nor the SQL, and write nothing; once it lets go the same write goes through.
TEST(Db, ADatabaseAnotherProgramHoldsPastTheWaitIsBusyInTheProductsWords) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
    const Connection other = open_connection(dir / "app.db", OpenMode::read_write);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything. The connections wait
    // 5,000 ms for a lock, so the two attempts below take about ten seconds together.
    exec_sql(other.get(), "BEGIN IMMEDIATE;");
    const auto insert = [](sqlite3* c) { Stmt(c, "INSERT INTO t VALUES (1);").run(); };
    for (const bool in_transaction : {true, false}) {
        SCOPED_TRACE(in_transaction ? "write" : "with_writer");
        try {
            in_transaction ? db.write(insert) : db.with_writer(insert);
            FAIL() << "written beside the other program's transaction";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "DB_BUSY");
            EXPECT_STREQ(e.what(), "数据库正被其他程序占用，请稍后重试");
        }
    }
    exec_sql(other.get(), "ROLLBACK;");
    EXPECT_EQ(count_rows(db, "t"), 0);
    db.write(insert);
    EXPECT_EQ(count_rows(db, "t"), 1);
}

TEST(Db, ThrowingWriteLeavesNothingAndRethrowsTheSameError) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER NOT NULL CHECK (x > 0));"); });

    try {
        db.write([](sqlite3* c) {
            // Two rows go in before the throw, so the rollback has something to undo and the count
            // of 0 means something.
            exec_sql(c, "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
            throw AppError("INSUFFICIENT_STOCK", "库存不足：A001");
        });
        FAIL() << "nothing was thrown";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "INSUFFICIENT_STOCK");
        EXPECT_STREQ(e.what(), "库存不足：A001");
    }
    EXPECT_EQ(count_rows(db, "t"), 0);

    // A constraint failure arrives as DB_STEP with SQLite's text; earlier rows vanish.
    try {
        db.write([](sqlite3* c) {
            // 5 passes the check and -1 does not; the first row has to vanish with the second.
            Stmt(c, "INSERT INTO t VALUES (?);").bind_int(1, 5).run();
            Stmt(c, "INSERT INTO t VALUES (?);").bind_int(1, -1).run();
        });
        FAIL() << "the check let -1 in";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_STEP");
        EXPECT_EQ(std::string(e.what()), "SQL 执行失败: CHECK constraint failed: x > 0");
    }
    EXPECT_EQ(count_rows(db, "t"), 0);

    // Any exception type comes back unchanged, an empty callback included.
    EXPECT_THROW(db.write([](sqlite3* c) {
        exec_sql(c, "INSERT INTO t VALUES (3);");
        throw std::out_of_range("x");
    }), std::out_of_range);
    // Calling an empty std::function throws bad_function_call, which must pass through write and
    // read like an error from the callback itself.
    EXPECT_THROW(db.write(DbCallback{}), std::bad_function_call);
    EXPECT_THROW(db.read(DbCallback{}), std::bad_function_call);
    EXPECT_EQ(count_rows(db, "t"), 0);

    // The writer is idle again: the next write commits.
    db.write([](sqlite3* c) { exec_sql(c, "INSERT INTO t VALUES (4);"); });
    EXPECT_EQ(count_rows(db, "t"), 1);
}

TEST(Db, AFullDatabaseIsDiskFullWithoutSqlRolledBackAndWritableOnceThereIsRoom) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER NOT NULL, b BLOB);"); });
    // No page may be added: the file is "full" for SQLite as a full disk would make it.
    const auto limit_pages = [&](const std::string& pages) {
        // The limit belongs to the connection, so it is set on the writer, and outside a
        // transaction. SQLite does not go below the present size: asking for 1 page means no page
        // beyond those the file already has.
        db.with_writer([&](sqlite3* c) { exec_sql(c, "PRAGMA max_page_count = " + pages + ";"); });
    };
    limit_pages("1");

    // The same failure is reached by a prepared statement and by plain SQL text, which must report
    // it alike. In both, a small row fits a page that exists, then a blob of 100,000 bytes, some
    // 25 pages of 4,096, does not. The count of 0 afterwards shows that the small row was rolled
    // back too.
    const struct {
        const char* name;
        DbCallback write;
    } cases[] = {
        {"a statement", [](sqlite3* c) {
             Stmt(c, "INSERT INTO t (x) VALUES (?);").bind_int(1, 1).run();
             Stmt(c, "INSERT INTO t (x, b) VALUES (?, zeroblob(100000));").bind_int(1, 2).run();
         }},
        {"SQL text", [](sqlite3* c) { exec_sql(c, "INSERT INTO t (x) VALUES (1); INSERT INTO t VALUES (2, zeroblob(100000));"); }},
    };
    for (const auto& c : cases) {
        try {
            db.write(c.write);
            ADD_FAILURE() << c.name << ": the write went through";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "DISK_FULL") << c.name;
            EXPECT_STREQ(e.what(), "磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。") << c.name;
        }
        EXPECT_EQ(count_rows(db, "t"), 0) << c.name;
    }

    limit_pages("1073741823");
    for (const auto& c : cases) db.write(c.write);
    // Two cases of two rows each, and nothing left over from the failed attempts.
    EXPECT_EQ(count_rows(db, "t"), 4);
}

TEST(Db, ReadSeesOnlyCommittedWork) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });
    db.write([&](sqlite3* c) {
        exec_sql(c, "INSERT INTO t VALUES (1);");
        EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM t;"), 1);
        // A reader is a second connection, so it does not see the row the open transaction has
        // just counted. In WAL mode it does not wait for the writer either; otherwise this call
        // inside write could not finish.
        EXPECT_EQ(count_rows(db, "t"), 0);
    });
    EXPECT_EQ(count_rows(db, "t"), 1);
}

TEST(Db, TheWriteAheadLogIsCopiedIntoTheFileWhileWritesGoOnAndRemovedAtClose) {
    TempDir dir;
    const std::filesystem::path file = dir / "app.db";
    constexpr int kRows = 1500;  // about one page each: well past the checkpoint threshold
    {
        Db db(file, 1);
        db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x BLOB);"); });
        const auto size_before = std::filesystem::file_size(file);
        // One transaction per row makes the log grow as it would under many small writes.
        for (int i = 0; i < kRows; ++i) {
            db.write([](sqlite3* c) { exec_sql(c, "INSERT INTO t VALUES (zeroblob(3000));"); });
        }
        // No write waits for the copy; it arrives in the file while the database stays open.
        EXPECT_TRUE(test::eventually([&] { return std::filesystem::file_size(file) > size_before + 2'000'000; }))
            << "the log was not copied back: the file has " << std::filesystem::file_size(file) << " bytes";
        EXPECT_EQ(count_rows(db, "t"), kRows);
    }
    // Closing copies the rest of the log before removing it; the reopened database must still have
    // the full number of rows.
    EXPECT_FALSE(std::filesystem::exists(dir / "app.db-wal"));
    Db reopened(file, 1);
    EXPECT_EQ(count_rows(reopened, "t"), kRows);
}

TEST(Db, WithWriterRunsOutsideATransactionAndReleasesTheMutexOnThrow) {
    TempDir dir;
    Db db(dir / "app.db", 1);
    // SQLite reports autocommit as non-zero while no transaction is open.
    db.with_writer([](sqlite3* c) { EXPECT_NE(sqlite3_get_autocommit(c), 0); });
    EXPECT_THROW(db.with_writer([](sqlite3*) { throw AppError("X", "y"); }), AppError);
    db.write([](sqlite3* c) { exec_sql(c, "CREATE TABLE t (x INTEGER);"); });  // not deadlocked
}

TEST(Db, FifthReaderWaitsForOneOfFour) {
    TempDir dir;
    Db db(dir / "app.db", 4);

    std::mutex m;
    std::condition_variable cv;
    // This count and the two release flags are guarded by m, and the condition variable tells both
    // sides of a change.
    int holding = 0;
    bool release_first = false, release_rest = false;
    // Thread 0 alone waits for release_first, so held[0] is the only connection that comes free at
    // first and must be the one the fifth read gets.
    std::vector<sqlite3*> held(4, nullptr);
    std::atomic<sqlite3*> fifth_got{nullptr};

    std::vector<std::thread> holders;
    for (int i = 0; i < 4; ++i) {
        holders.emplace_back([&, i] {
            db.read([&](sqlite3* c) {
                std::unique_lock lock(m);
                held[i] = c;
                ++holding;
                cv.notify_all();
                // Waiting gives up m, so the four callbacks can be inside read at the same time,
                // each keeping its reader.
                cv.wait(lock, [&] { return i == 0 ? release_first : release_rest; });
            });
        });
    }
    {
        std::unique_lock lock(m);
        // The fifth read must not start before all four readers are lent, or it would simply take
        // a free one.
        cv.wait(lock, [&] { return holding == 4; });
    }
    std::thread fifth([&] { db.read([&](sqlite3* c) { fifth_got = c; }); });

    // The second condition ends the wait on the wrong outcome as well, so a pool that lends a
    // fifth connection fails quickly and not by timeout.
    EXPECT_TRUE(test::eventually([&] { return db.waiting_reads() == 1 || fifth_got.load() != nullptr; }));
    EXPECT_EQ(fifth_got.load(), nullptr) << "the fifth read ran while four were lent out";
    EXPECT_EQ(db.waiting_reads(), 1u);

    {
        std::lock_guard lock(m);
        release_first = true;
    }
    cv.notify_all();
    fifth.join();
    EXPECT_EQ(fifth_got.load(), held[0]);

    {
        std::lock_guard lock(m);
        release_rest = true;
    }
    cv.notify_all();
    // The holders use the locals above by reference, so they have to finish before the test
    // returns.
    for (auto& t : holders) t.join();
}

TEST(Db, OpeningADirectoryFailsWithDbOpen) {
    TempDir dir;
    std::filesystem::create_directory(dir / "app.db");
    try {
        Db db(dir / "app.db", 1);
        FAIL() << "opened a directory";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_OPEN");
        // Only the start of the message is compared, as the rest is the detail of the failure.
        EXPECT_EQ(std::string(e.what()).rfind("打开数据库失败: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace vantri
