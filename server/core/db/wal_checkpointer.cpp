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

// Past the bound, a restarting checkpoint waits this long for readers, and as long again
// before the next attempt after one that timed out.
constexpr int kUrgentWaitMs = 1000;

std::int64_t page_size(sqlite3* db) {
    Stmt stmt(db, "PRAGMA page_size;");
    return stmt.step() ? stmt.column_int(0) : 4096;
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// Busy handling of the checkpoints' connection: polls every millisecond until the
// deadline, so that a restart goes ahead as soon as the last reader in its way is done,
// rather than after one of the growing sleeps of sqlite3_busy_timeout.
int poll_until_deadline(void* deadline, int) {
    if (Clock::now() >= *static_cast<Clock::time_point*>(deadline)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// One checkpoint on the checkpoints' own connection, opened on first use; true when a
// restarting one found every reader off the log.
bool run_checkpoint(Connection& connection, const std::filesystem::path& file, int mode, Clock::time_point& deadline) {
    if (!connection) {
        connection = open_connection(file, OpenMode::read_write);
        exec_sql(connection.get(), "PRAGMA synchronous=NORMAL;");
        sqlite3_busy_handler(connection.get(), &poll_until_deadline, &deadline);
    }
    const int rc = sqlite3_wal_checkpoint_v2(connection.get(), nullptr, mode, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
        log_message(LogLevel::WARN, "数据库日志检查点失败: " + sqlite_error_text(connection.get()));
    }
    return mode == SQLITE_CHECKPOINT_RESTART && rc == SQLITE_OK;
}

}  // namespace

WalCheckpointer::WalCheckpointer(std::filesystem::path file, sqlite3* writer, std::int64_t restart_bytes)
    : file_(std::move(file)), writer_(writer) {
    page_bytes_ = page_size(writer_) + 24;
    restart_pages_ = static_cast<int>(std::max<std::int64_t>(2, restart_bytes / page_bytes_));
    exec_sql(writer_, "PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimitPages * page_bytes_) + ";");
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

int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (pages >= checkpointer->restart_pages_ / 2 && checkpointer->restart(pages)) return SQLITE_OK;
    if (pages >= kCheckpointPages) {
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
        }
        checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
}

bool WalCheckpointer::restart(int pages) {
    const bool urgent = pages >= restart_pages_;
    {
        std::lock_guard lock(mutex_);
        if (Clock::now() < (urgent ? next_urgent_restart_ : next_restart_)) return false;
    }
    bool restarted = false;
    const auto from = Clock::now();
    try {
        const std::lock_guard use(connection_mutex_);
        deadline_ = Clock::now() + std::chrono::milliseconds(urgent ? kUrgentWaitMs : kRestartWaitMs);
        restarted = run_checkpoint(connection_, file_, SQLITE_CHECKPOINT_RESTART, deadline_);
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, std::string("数据库日志检查点失败: ") + e.what());
    }
    const auto finished = Clock::now();
    if (restarted) {
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(finished - from).count();
        log_message(LogLevel::INFO, "数据库日志从头开始 日志=" + megabytes(32 + pages * page_bytes_) +
                                        "MB 写入等待<=" + std::to_string(held) + "ms");
    } else {
        std::lock_guard lock(mutex_);
        if (urgent) {
            next_urgent_restart_ = finished + std::chrono::milliseconds(kUrgentWaitMs);
        } else {
            next_restart_ = finished + kRestartPause;
        }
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
            run_checkpoint(connection_, file_, SQLITE_CHECKPOINT_PASSIVE, deadline_);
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
