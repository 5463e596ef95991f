// The hand-written side of the benchmarks that measure the engine against raw SQLite: one
// read-write connection opened with the server's pragmas (WAL, synchronous NORMAL, busy
// timeout, foreign keys), statements prepared once and finalized with the connection,
// and the small bind and step helpers the hand-written transactions use. Any SQLite
// failure ends the benchmark with exit status 1. One thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vantri::bench {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

inline void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(std::string("sqlite: ") + sqlite3_errmsg(db));
}

class RawSqlite {
public:
    explicit RawSqlite(const std::filesystem::path& file) {
        check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), db_);
        check(sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000; "
                                "PRAGMA foreign_keys=ON;",
                           nullptr, nullptr, nullptr),
              db_);
    }
    ~RawSqlite() {
        for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    RawSqlite(const RawSqlite&) = delete;
    RawSqlite& operator=(const RawSqlite&) = delete;

protected:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), db_);
        statements_.push_back(s);
        return s;
    }
    static void text(sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    static std::string column(sqlite3_stmt* s, int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
    }
    // True while the statement has a row.
    bool step(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        check(rc, db_);
        return rc == SQLITE_ROW;
    }
    static void done(sqlite3_stmt* s) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

    sqlite3* db_ = nullptr;

private:
    std::vector<sqlite3_stmt*> statements_;
};

}  // namespace vantri::bench
