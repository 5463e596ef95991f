// Db: the handle over the one SQLite database file. One read-write connection (the
// writer) serialised by a mutex, and a fixed pool of read-only connections (the readers)
// lent out one per read transaction. Callers never keep a connection: they hand a
// callback to read (BEGIN ... COMMIT on a free reader, waiting while all are lent out),
// write (BEGIN IMMEDIATE ... COMMIT on the writer) or with_writer (the writer with no
// transaction, for work that manages its own: migrations, VACUUM INTO). A callback that
// raises is rolled back and the same exception reaches the caller. A write callback reads
// through its own connection and never calls write or with_writer again.
// The calling thread's WriteCompanion (write_companion.h), if any, joins every write.
// The write-ahead log is copied back into the file by a WalCheckpointer beside the writer,
// never inside a write transaction, and made to start again from half of
// `wal.restart_bytes` on, so that it stays within that bound. Reads held open for long on
// a connection of their own (read_own_connection, a backup's copy, the structure check)
// are counted while they run (LongRead): no restart is attempted meanwhile, since it
// would hold the writer until they end; the log grows past its bound instead and starts
// again at the first commits after they end.
// The file and its -wal and -shm companions are kept readable by their owner only.
// Damage that any connection meets (SQLITE_CORRUPT, SQLITE_NOTADB) is noted in damage()
// and reaches the caller as AppError "DB_CORRUPT" with kDatabaseDamagedMessage.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/db/connection.h"
#include "core/db/database_damage.h"
#include "core/db/wal_checkpointer.h"

namespace vantri {

using DbCallback = std::function<void(sqlite3*)>;

class Db {
public:
    // Creates the parent directory when missing (std::filesystem error on failure), then
    // opens the writer (WAL, synchronous NORMAL) and `readers` read-only connections (at least
    // one), each with open_connection's busy wait. Open failures raise AppError "DB_OPEN".
    Db(const std::filesystem::path& file, int readers, WalLimits wal = {});
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void read(const DbCallback& fn) const;
    // The same read transaction on a read-only connection opened for this call and
    // closed after it, for reads held open as long as a client takes (streamed
    // downloads): they never keep a pooled reader from the requests that need one.
    void read_own_connection(const DbCallback& fn) const;
    void write(const DbCallback& fn);

    // Counts one long read for as long as it lives (see above). Not copied or moved; the
    // Db outlives it.
    class LongRead {
    public:
        explicit LongRead(const Db& db) : count_(db.long_reads_) { ++count_; }
        ~LongRead() { --count_; }
        LongRead(const LongRead&) = delete;
        LongRead& operator=(const LongRead&) = delete;

    private:
        std::atomic<int>& count_;
    };
    void with_writer(const DbCallback& fn);
    // with_writer when the writer is free at this moment; false (fn not run) while
    // another thread holds it.
    bool try_with_writer(const DbCallback& fn);

    // What the log's restarting checkpoints did so far.
    WalRestartStats wal_restart_stats() const { return checkpointer_->stats(); }

    // PRAGMA user_version; 0 for a new file.
    std::int64_t schema_version() const;

    // Whether the file has been found damaged, and what was found.
    DatabaseDamage& damage() const { return damage_; }

    // Write transactions and with_writer calls ended on this handle so far (the probe of
    // try_with_writer, which leaves nothing written, is not counted): facts read earlier
    // are still current while it stands, unless another process wrote to the file.
    std::uint64_t write_count() const { return writes_.load(); }

    const std::filesystem::path& path() const { return path_; }
    std::size_t reader_count() const { return readers_.size(); }
    // Reads waiting at this moment for a reader to be given back.
    std::size_t waiting_reads() const;

private:
    std::size_t acquire_reader() const;
    void release_reader(std::size_t index) const;

    std::filesystem::path path_;
    Connection writer_;
    std::mutex writer_mutex_;
    mutable std::mutex pool_mutex_;
    mutable std::condition_variable pool_cv_;
    std::vector<Connection> readers_;
    mutable std::vector<bool> busy_;
    mutable std::size_t waiting_ = 0;
    mutable std::atomic<int> long_reads_{0};
    std::unique_ptr<WalCheckpointer> checkpointer_;
    mutable DatabaseDamage damage_;
    std::atomic<std::uint64_t> writes_{0};
};

// PRAGMA user_version read on a connection inside the caller's transaction.
std::int64_t read_schema_version(sqlite3* conn);

}  // namespace vantri
