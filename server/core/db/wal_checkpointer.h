// WalCheckpointer: copies the write-ahead log back into the database file on a thread of
// its own, so that no write transaction waits for that copy and its disk syncs, and keeps
// the log from growing without end. Passive checkpoints run once the log reaches
// kCheckpointPages pages or a quarter of `restart_bytes`, whichever is less (and whenever
// a restart below is put off), so that little is left to copy when a restart comes, on a connection of the checkpointer's own (opened at the first
// one); they wait for no reader and no writer. The next write starts the log again from
// its beginning once all of it is copied and no reader uses it. Under steady load some
// reader always does, so from half of `restart_bytes` on, the commit that reports the
// log's length runs a restarting checkpoint on that connection before it returns: the
// owner's writer mutex, held around every use of the writer, keeps the next writes out
// meanwhile (a thread of its own would have to win that mutex from writers that follow
// one another without a pause). Readers that begin meanwhile see the last commit and, once
// the log is copied, read the file alone; so the checkpoint waits only for the reads that
// were under way, at most `reader_wait` (trying again every millisecond, so that it goes
// ahead as soon as the last of them is done), copies the rest and leaves the log free to
// start again at the next write. No reader waits for it in turn: reads never take the
// writer mutex.
// No attempt is made while it would hold writes up for a read rather than for its own
// short work: while the owner counts a long read under way (`long_reads`: a copy, a check,
// a download on a connection of its own), or while a reader keeps an older snapshot, so
// that the last checkpoint could not copy all of the log, and more than
// kCopyUnderHoldPages is left to copy: the log then grows past its bound, the commit wakes the
// passive checkpoint instead, and the attempt comes at the first commit after the read
// ends and that copy is done. An attempt that still times out (a read of another process,
// begun just before it) is tried again once the log has grown by another eighth of the
// bound, then by twice as much after each further failure (at most half the bound), so
// that attempts keep coming for as long as the log stays long, without holding every
// write up while that reader lasts. Writes wait at most `reader_wait` plus the copy of at
// most kCopyUnderHoldPages pages, and only at such an attempt. A log that starts
// again is cut back on disk to kLogSizeLimitPages pages or half the bound, whichever is
// less (journal_size_limit on the writer), so that a log grown past its bound comes back
// under it.
// Each attempt is logged at INFO with the log's length and how long writes were held up,
// "数据库日志从头开始" when it succeeded, "数据库日志未能从头开始" when it timed out; stats()
// counts them. Closing the writer last copies the rest and removes the log. A failed
// checkpoint is logged and retried at the next report. The destructor stops and joins the
// thread (closing its connection); it must run before the writer closes. On the writer it
// sets only its commit hook (the log's length) and journal_size_limit; the rest is the
// owner's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/db/connection.h"

struct sqlite3;

namespace vantri {

struct WalLimits {
    std::int64_t restart_bytes = 64LL * 1024 * 1024;
    std::chrono::milliseconds reader_wait{500};
};

// What the restarting checkpoints did so far.
struct WalRestartStats {
    std::int64_t restarts = 0;
    std::int64_t timeouts = 0;
    std::int64_t put_off = 0;  // commits past the attempt's length that made none (see above)
    std::int64_t longest_hold_ms = 0;  // the longest any attempt held writes up
    bool attempting = false;          // an attempt is waiting for readers at this moment
};

// What the last checkpoint copied of the log: its length copied into the file, and
// whether a reader's older snapshot kept it from copying all of it.
struct WalCopyState {
    std::atomic<int> copied_pages{0};
    std::atomic<bool> held_back{false};
};

class WalCheckpointer {
public:
    // SQLite's own automatic checkpoint threshold.
    static constexpr int kCheckpointPages = 1000;
    static constexpr std::int64_t kDefaultRestartBytes = WalLimits{}.restart_bytes;
    static constexpr int kLogSizeLimitPages = kCheckpointPages;
    // The most of the log that a restarting attempt copies while it holds the writer.
    static constexpr int kCopyUnderHoldPages = kCheckpointPages / 2;

    // `long_reads`, when given, counts the owner's long reads under way; it outlives this.
    WalCheckpointer(std::filesystem::path file, sqlite3* writer, WalLimits limits = {},
                    const std::atomic<int>* long_reads = nullptr);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    WalRestartStats stats() const;

private:
    static int on_commit(void* self, sqlite3* writer, const char* schema, int pages);
    // A restarting checkpoint; true when the log is free to start again. Runs under the
    // owner's writer mutex, so only one commit at a time gets here.
    bool maybe_restart(int pages);
    void run();

    const std::filesystem::path file_;
    sqlite3* const writer_;
    const std::chrono::milliseconds reader_wait_;
    const std::atomic<int>* const long_reads_;
    std::int64_t page_bytes_ = 0;  // one page in the log, with its frame header
    int restart_pages_ = 0;
    int passive_pages_ = 0;  // the log's length from which commits wake the passive checkpoint
    // Used only by commits (under the writer mutex): the log's length at the last report,
    // the length from which the next attempt is made, and the growth before the one after
    // it should this one time out.
    int last_pages_ = 0;
    int next_attempt_pages_ = 0;
    int retry_step_pages_ = 0;
    WalCopyState copy_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    WalRestartStats stats_;
    // The checkpoints' own connection (opened at the first one), used under
    // connection_mutex_.
    std::mutex connection_mutex_;
    Connection connection_;
    std::thread thread_;
};

}  // namespace vantri
