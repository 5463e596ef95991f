#include "core/db/db.h"

#include <sqlite3.h>

#include <system_error>

#include "core/app_error.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/db/write_companion.h"
#include "platform/owner_only_file.h"

namespace vantri {

namespace {

// SQLite gives the -wal and -shm files the permissions of the database file, so the file
// is made owner-only before SQLite first opens it; companions left by an older run that
// had wider permissions are narrowed as well.
void make_database_files_private(const std::filesystem::path& file) {
    try {
        platform::ensure_owner_only_file(file);
        for (const char* suffix : {"-wal", "-shm"}) {
            std::filesystem::path companion = file;
            companion += suffix;
            platform::restrict_to_owner(companion);
        }
    } catch (const std::system_error& e) {
        throw AppError("DB_OPEN", std::string("打开数据库失败: ") + e.what());
    }
}

// BEGIN and COMMIT, run on every transaction, through the connection's statement cache;
// a failure of the statement reads as exec_sql's ("DB_EXEC", the text quoted), any other
// (a full disk) passes as sqlite_failure made it.
void run_transaction_statement(sqlite3* db, std::string_view sql) {
    try {
        Stmt(db, sql).run();
    } catch (const AppError& e) {
        if (e.code != "DB_STEP" && e.code != "DB_PREPARE") throw;
        throw AppError("DB_EXEC", std::string(e.what()) + " | " + std::string(sql));
    }
}

Connection open_reader(const std::filesystem::path& file) {
    Connection reader = open_connection(file, OpenMode::read_only);
    exec_sql(reader.get(), "PRAGMA query_only=ON;");
    return reader;
}

void run_read_transaction(sqlite3* reader, const DbCallback& fn) {
    try {
        run_transaction_statement(reader, "BEGIN;");
        fn(reader);
        run_transaction_statement(reader, "COMMIT;");
    } catch (...) {
        rollback_quietly(reader);
        throw;
    }
}

}  // namespace

Db::Db(const std::filesystem::path& file, int readers, WalLimits wal) : path_(file) {
    const std::filesystem::path parent = file.parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    make_database_files_private(file);

    // Another process opening the same file at the same moment holds it for an instant,
    // which the connection's busy wait sees out rather than failing the log mode.
    writer_ = open_connection(file, OpenMode::read_write_create);
    // A file that is no database at all fails here: it stays open, found damaged.
    try {
        damage_.watch([&] {
            exec_sql(writer_.get(), "PRAGMA journal_mode=WAL;");
            exec_sql(writer_.get(), "PRAGMA synchronous=NORMAL;");
        });
    } catch (const AppError&) {
        if (!damage_.found()) throw;
    }

    const std::size_t n = readers < 1 ? 1 : static_cast<std::size_t>(readers);
    readers_.reserve(n);
    busy_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        readers_.push_back(open_reader(file));
        busy_.push_back(false);
    }
    checkpointer_ = std::make_unique<WalCheckpointer>(file, writer_.get(), wal, &long_reads_);
}

Db::~Db() {
    checkpointer_.reset();
    // Readers first: the writer, closing last, checkpoints and removes the WAL.
    for (auto& reader : readers_) reader.reset();
    writer_.reset();
}

std::size_t Db::acquire_reader() const {
    std::unique_lock lock(pool_mutex_);
    for (;;) {
        for (std::size_t i = 0; i < busy_.size(); ++i) {
            if (!busy_[i]) {
                busy_[i] = true;
                return i;
            }
        }
        ++waiting_;
        pool_cv_.wait(lock);
        --waiting_;
    }
}

std::size_t Db::waiting_reads() const {
    std::lock_guard lock(pool_mutex_);
    return waiting_;
}

void Db::release_reader(std::size_t index) const {
    {
        std::lock_guard lock(pool_mutex_);
        busy_[index] = false;
    }
    pool_cv_.notify_one();
}

void Db::read(const DbCallback& fn) const {
    const std::size_t index = acquire_reader();
    try {
        damage_.watch([&] { run_read_transaction(readers_[index].get(), fn); });
    } catch (...) {
        release_reader(index);
        throw;
    }
    release_reader(index);
}

void Db::read_own_connection(const DbCallback& fn) const {
    const LongRead long_read(*this);
    damage_.watch([&] {
        const Connection reader = open_reader(path_);
        run_read_transaction(reader.get(), fn);
    });
}

void Db::write(const DbCallback& fn) {
    std::lock_guard lock(writer_mutex_);
    sqlite3* writer = writer_.get();
    damage_.watch([&] {
        run_transaction_statement(writer, "BEGIN IMMEDIATE;");
        try {
            fn(writer);
            run_write_companion(writer);
            run_transaction_statement(writer, "COMMIT;");
        } catch (...) {
            rollback_quietly(writer);
            throw;
        }
    });
    ++writes_;
}

void Db::with_writer(const DbCallback& fn) {
    std::lock_guard lock(writer_mutex_);
    struct Counted {
        std::atomic<std::uint64_t>& writes;
        ~Counted() { ++writes; }
    } counted{writes_};
    damage_.watch([&] { fn(writer_.get()); });
}

bool Db::try_with_writer(const DbCallback& fn) {
    std::unique_lock lock(writer_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    damage_.watch([&] { fn(writer_.get()); });
    return true;
}

std::int64_t Db::schema_version() const {
    std::int64_t version = 0;
    read([&](sqlite3* db) { version = read_schema_version(db); });
    return version;
}

std::int64_t read_schema_version(sqlite3* conn) {
    Stmt stmt(conn, "PRAGMA user_version;");
    return stmt.step() ? stmt.column_int(0) : 0;
}

}  // namespace vantri
