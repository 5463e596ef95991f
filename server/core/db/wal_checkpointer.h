// WalCheckpointer: copies the write-ahead log back into the database file on a thread of
// its own, so that no write transaction waits for that copy and its disk syncs, and keeps
// the log from growing without end. Passive checkpoints run once the log reaches
// kCheckpointPages pages, on a connection of the checkpointer's own (opened at the first
// one); they wait for no reader and no writer. The next write starts the log again from
// its beginning once all of it is copied and no reader uses it. Under steady load some
// reader always does, so from half of `restart_bytes` on, while the log is still young, the
// commit that reports its length runs a restarting checkpoint on that connection before it
// returns: the owner's writer mutex, held around every use of the writer, keeps the next
// writes out meanwhile (a thread of its own would have to win that mutex from writers that
// follow one another without a pause). It waits at most kRestartWaitMs for the readers
// still on older snapshots (polling every millisecond, so that it goes ahead as soon as
// the last of them is done), copies the rest and leaves the log free to start again at
// the next write; one that times out is tried again kRestartPause later, or as soon as the
// log reaches `restart_bytes`. From there the attempts wait up to 1 s for the readers (and
// pause 1 s after a failure), so that the log stays within its bound unless a reader keeps
// one snapshot for longer (a long download, a reader the system does not let run). Writes
// wait for the longest read under way (at most that wait) plus the copy of what the
// passive checkpoints left. A log that starts again is cut back to kLogSizeLimitPages
// pages on disk (journal_size_limit on the writer).
// Each restart is logged at INFO with the log's length and how long writes were held up.
// Closing the writer last copies the rest and removes the log. A failed checkpoint is
// logged and retried at the next report. The destructor stops and joins the thread
// (closing its connection); it must run before the writer closes. On the writer it sets
// only its commit hook (the log's length) and journal_size_limit; the rest is the owner's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/db/connection.h"

struct sqlite3;

namespace vantri {

class WalCheckpointer {
public:
    // SQLite's own automatic checkpoint threshold.
    static constexpr int kCheckpointPages = 1000;
    static constexpr std::int64_t kDefaultRestartBytes = 64LL * 1024 * 1024;
    static constexpr int kLogSizeLimitPages = kCheckpointPages;
    static constexpr int kRestartWaitMs = 100;
    static constexpr std::chrono::milliseconds kRestartPause{250};

    WalCheckpointer(std::filesystem::path file, sqlite3* writer, std::int64_t restart_bytes = kDefaultRestartBytes);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    static int on_commit(void* self, sqlite3* writer, const char* schema, int pages);
    // A restarting checkpoint, unless one timed out too recently; true when the log is free
    // to start again.
    bool restart(int pages);
    void run();

    const std::filesystem::path file_;
    sqlite3* const writer_;
    std::int64_t page_bytes_ = 0;  // one page in the log, with its frame header
    int restart_pages_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    // The earliest next attempt after one that timed out: before the log reaches its bound,
    // and after.
    std::chrono::steady_clock::time_point next_restart_{};
    std::chrono::steady_clock::time_point next_urgent_restart_{};
    bool stopping_ = false;
    // The checkpoints' own connection (opened at the first one) and the end of the wait
    // for readers that its busy handler keeps to, both used under connection_mutex_.
    std::mutex connection_mutex_;
    std::chrono::steady_clock::time_point deadline_{};
    Connection connection_;
    std::thread thread_;
};

}  // namespace vantri
