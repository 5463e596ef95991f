/*
 * Moves checkpoints off the committing thread with two flags under one mutex: the commit hook
 * raises due_, the destructor raises stopping_, and the worker sleeps until either is set. Reports
 * that come in during a checkpoint merge into one further round. On shutdown the hook goes first,
 * then the worker is woken and joined.
 */
#include "core/wal_checkpointer.h"

#include <sqlite3.h>

#include <exception>
#include <string>

#include "core/connection.h"
#include "core/logger.h"
#include "core/sql_exec.h"

namespace vantri {

WalCheckpointer::WalCheckpointer(std::filesystem::path file, sqlite3* writer)
    : file_(std::move(file)), writer_(writer) {
    thread_ = std::thread([this] { run(); });
    sqlite3_wal_hook(writer_, &WalCheckpointer::on_commit, this);
}

WalCheckpointer::~WalCheckpointer() {
    // A commit after this object is gone would otherwise call on_commit with a dangling pointer.
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) {
        auto* checkpointer = static_cast<WalCheckpointer*>(self);
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
        }
        checkpointer->wake_.notify_one();
    }
    // SQLite passes another code on as an error of the committing statement, although the commit
    // stands.
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    Connection connection;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return due_ || stopping_; });
        if (stopping_) return;
        // Cleared before the lock is released, so a report made during the checkpoint raises it
        // again.
        due_ = false;
        lock.unlock();
        try {
            if (!connection) {
                connection = open_connection(file_, OpenMode::read_write);
                exec_sql(connection.get(), "PRAGMA synchronous=NORMAL;");
            }
            const int rc = sqlite3_wal_checkpoint_v2(connection.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                                     nullptr);
            if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
                log_message(LogLevel::WARN, "数据库日志检查点失败: " + sqlite_error_text(connection.get()));
            }
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, std::string("数据库日志检查点失败: ") + e.what());
        }
        lock.lock();
    }
}

}  // namespace vantri
