#include "core/db/wal_checkpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "core/db/connection.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/logger.h"

namespace vantri {

namespace {

using Clock = std::chrono::steady_clock;

// Past the bound by half a checkpoint's pages, a restarting checkpoint waits this long for
// readers, and as long again before the next attempt after one that timed out.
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

// One checkpoint on the thread's own connection, opened on first use; true when a
// restarting one found every reader off the log.
bool run_checkpoint(Connection& connection, const std::filesystem::path& file, bool restart, int wait_ms) {
    if (!connection) {
        connection = open_connection(file, OpenMode::read_write);
        exec_sql(connection.get(), "PRAGMA synchronous=NORMAL;");
    }
    sqlite3_busy_timeout(connection.get(), wait_ms);
    const int rc = sqlite3_wal_checkpoint_v2(connection.get(), nullptr,
                                             restart ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE,
                                             nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
        log_message(LogLevel::WARN, "数据库日志检查点失败: " + sqlite_error_text(connection.get()));
    }
    return restart && rc == SQLITE_OK;
}

}  // namespace

WalCheckpointer::WalCheckpointer(std::filesystem::path file, sqlite3* writer, std::int64_t restart_bytes)
    : file_(std::move(file)), writer_(writer) {
    page_bytes_ = page_size(writer_) + 24;
    restart_pages_ = static_cast<int>(std::max<std::int64_t>(1, restart_bytes / page_bytes_));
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
    const bool restart = pages >= checkpointer->restart_pages_;
    if (pages >= kCheckpointPages || restart) {
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
            checkpointer->restart_due_ = restart;
            checkpointer->pages_ = pages;
        }
        checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    Connection connection;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return due_ || stopping_; });
        if (stopping_) return;
        due_ = false;
        const int pages = pages_;
        const bool urgent = pages >= restart_pages_ + kCheckpointPages / 2;
        const bool restart = restart_due_ && Clock::now() >= next_restart_;
        lock.unlock();
        bool restarted = false;
        const auto started = Clock::now();
        try {
            restarted = run_checkpoint(connection, file_, restart, urgent ? kUrgentWaitMs : kRestartWaitMs);
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, std::string("数据库日志检查点失败: ") + e.what());
        }
        const auto finished = Clock::now();
        if (restarted) {
            const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(finished - started).count();
            log_message(LogLevel::INFO, "数据库日志从头开始 日志=" + megabytes(32 + pages * page_bytes_) +
                                            "MB 写入等待<=" + std::to_string(held) + "ms");
        }
        lock.lock();
        if (restart && !restarted) {
            next_restart_ = finished + (urgent ? std::chrono::milliseconds(kUrgentWaitMs) : kRestartPause);
        }
    }
}

}  // namespace vantri
