// WalCheckpointer: copies the write-ahead log back into the database file on a thread of
// its own, so that no write transaction waits for that copy and its disk syncs, and keeps
// the log from growing without end. Passive checkpoints run once the log reaches
// kCheckpointPages pages, on a connection of the thread's own (opened at the first one);
// they wait for no reader and no writer. The next write starts the log again from its
// beginning once all of it is copied and no reader uses it. Under steady load some reader
// always does, so past `restart_bytes` the thread runs a restarting checkpoint instead:
// it holds up new writes while it waits, at most kRestartWaitMs per lock, for the readers
// still on older snapshots, copies the rest, and leaves the log free to start again at
// the next write; one that times out is tried again kRestartPause later. Once the log
// reaches half a checkpoint's pages beyond the bound, the attempts wait up to 1 s for the
// readers (and pause 1 s after a failure), so that the log stays within about one
// checkpoint's pages of its bound unless a reader keeps one snapshot for longer (a long
// download); writes then wait at most that second plus the copy. A log that starts again
// is cut back to kLogSizeLimitPages pages on disk (journal_size_limit on the writer).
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
    void run();

    const std::filesystem::path file_;
    sqlite3* const writer_;
    std::int64_t page_bytes_ = 0;  // one page in the log, with its frame header
    int restart_pages_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool restart_due_ = false;
    int pages_ = 0;  // the log's length at the last report
    std::chrono::steady_clock::time_point next_restart_{};
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantri
