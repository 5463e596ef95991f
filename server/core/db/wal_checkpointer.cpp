#include "core/db/wal_checkpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/logger.h"

namespace vantri {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t page_size(sqlite3* db) {
    Stmt stmt(db, "PRAGMA page_size;");
    return stmt.step() ? stmt.column_int(0) : 4096;
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// One checkpoint on the checkpoints' own connection, opened on first use; true when it
// went through. A restarting one is tried again every millisecond until `deadline` while
// readers are in its way, each time afresh, with the connection's busy wait off: SQLite's
// busy handler would go on waiting for the read slot that an old reader held when the
// attempt began, which new readers take over one after another once it is free, so that
// the attempt could wait for readers that need nothing from it until it times out.
// `copy` receives how much of the log is copied into the file after it, and whether a
// reader kept the checkpoint from copying all of it.
bool run_checkpoint(Connection& connection, const std::filesystem::path& file, int mode, Clock::time_point deadline,
                    WalCopyState& copy) {
    if (!connection) {
        connection = open_connection(file, OpenMode::read_write);
        exec_sql(connection.get(), "PRAGMA synchronous=NORMAL;");
    }
    for (;;) {
        int log_pages = 0;
        int copied_pages = 0;
        sqlite3_busy_timeout(connection.get(), 0);
        const int rc = sqlite3_wal_checkpoint_v2(connection.get(), nullptr, mode, &log_pages, &copied_pages);
        sqlite3_busy_timeout(connection.get(), static_cast<int>(kBusyWait.count()));
        if ((rc == SQLITE_OK || rc == SQLITE_BUSY) && copied_pages >= 0) {
            copy.copied_pages = copied_pages;
            copy.held_back = copied_pages < log_pages;
        }
        if (rc == SQLITE_OK) return true;
        if (rc != SQLITE_BUSY) {
            log_message(LogLevel::WARN, "数据库日志检查点失败: " + sqlite_error_text(connection.get()));
            return false;
        }
        if (mode == SQLITE_CHECKPOINT_PASSIVE || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

WalCheckpointer::WalCheckpointer(std::filesystem::path file, sqlite3* writer, WalLimits limits,
                                 const std::atomic<int>* long_reads)
    : file_(std::move(file)),
      writer_(writer),
      reader_wait_(limits.reader_wait),
      long_reads_(long_reads) {
    page_bytes_ = page_size(writer_) + 24;
    restart_pages_ = static_cast<int>(std::max<std::int64_t>(2, limits.restart_bytes / page_bytes_));
    next_attempt_pages_ = restart_pages_ / 2;
    retry_step_pages_ = std::max(1, restart_pages_ / 8);
    passive_pages_ = std::min(kCheckpointPages, std::max(1, restart_pages_ / 4));
    const std::int64_t kept_pages = std::min(kLogSizeLimitPages, restart_pages_ / 2);
    exec_sql(writer_, "PRAGMA journal_size_limit=" + std::to_string(kept_pages * page_bytes_) + ";");
    thread_ = std::thread([this] { run(); });
    sqlite3_wal_hook(writer_, &WalCheckpointer::on_commit, this);
}

WalCheckpointer::~WalCheckpointer() {
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

WalRestartStats WalCheckpointer::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (pages < checkpointer->last_pages_) {
        // The log started again since the last report: attempts begin afresh.
        checkpointer->next_attempt_pages_ = checkpointer->restart_pages_ / 2;
        checkpointer->retry_step_pages_ = std::max(1, checkpointer->restart_pages_ / 8);
        checkpointer->copy_.copied_pages = 0;
    }
    checkpointer->last_pages_ = pages;
    bool wake = pages >= checkpointer->passive_pages_;
    if (pages >= checkpointer->next_attempt_pages_) {
        const bool long_read = checkpointer->long_reads_ != nullptr && checkpointer->long_reads_->load() > 0;
        const int copied = checkpointer->copy_.copied_pages.load();
        const bool held_back = checkpointer->copy_.held_back.load() && pages - copied > kCopyUnderHoldPages;
        if (!long_read && !held_back) {
            if (checkpointer->maybe_restart(pages)) return SQLITE_OK;
        } else {
            wake = true;
            std::lock_guard lock(checkpointer->mutex_);
            ++checkpointer->stats_.put_off;
        }
    }
    if (wake) {
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
        }
        checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
}

bool WalCheckpointer::maybe_restart(int pages) {
    const auto from = Clock::now();
    {
        std::lock_guard lock(mutex_);
        stats_.attempting = true;
    }
    bool restarted = false;
    try {
        const std::lock_guard use(connection_mutex_);
        restarted = run_checkpoint(connection_, file_, SQLITE_CHECKPOINT_RESTART, from + reader_wait_, copy_);
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, std::string("数据库日志检查点失败: ") + e.what());
    }
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
    {
        std::lock_guard lock(mutex_);
        stats_.attempting = false;
        ++(restarted ? stats_.restarts : stats_.timeouts);
        stats_.longest_hold_ms = std::max<std::int64_t>(stats_.longest_hold_ms, held);
    }
    log_message(LogLevel::INFO, std::string(restarted ? "数据库日志从头开始" : "数据库日志未能从头开始") +
                                    " 日志=" + megabytes(32 + pages * page_bytes_) + "MB 写入等待<=" +
                                    std::to_string(held) + "ms");
    if (restarted) {
        copy_.copied_pages = 0;
        copy_.held_back = false;
        next_attempt_pages_ = restart_pages_ / 2;
        retry_step_pages_ = std::max(1, restart_pages_ / 8);
    } else {
        next_attempt_pages_ = pages + retry_step_pages_;
        retry_step_pages_ = std::min(retry_step_pages_ * 2, std::max(1, restart_pages_ / 2));
    }
    return restarted;
}

void WalCheckpointer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return due_ || stopping_; });
        if (stopping_) break;
        due_ = false;
        lock.unlock();
        try {
            const std::lock_guard use(connection_mutex_);
            run_checkpoint(connection_, file_, SQLITE_CHECKPOINT_PASSIVE, Clock::now(), copy_);
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, std::string("数据库日志检查点失败: ") + e.what());
        }
        lock.lock();
    }
    lock.unlock();
    const std::lock_guard use(connection_mutex_);
    connection_.reset();
}

}  // namespace vantri
