// WalCheckpointer: copies the write-ahead log back into the database file on a thread of
// its own, so that no write transaction waits for that copy and its disk syncs.
//
// Built over the writer connection of a database in WAL mode, it takes over that
// connection's automatic checkpoint: after each commit the writer reports the log's
// length, and once it reaches kCheckpointPages pages the thread runs a passive checkpoint
// on a connection of its own (opened at its first checkpoint). A passive checkpoint
// waits for no reader and no writer; what it cannot copy yet is copied at the next one.
// As before, the next write starts the log again from its beginning once everything in
// it has been copied and no reader still uses it, and closing the writer last copies
// the rest and removes the log. A failed checkpoint is logged and retried at the next
// report. The destructor stops and joins the thread (closing its connection); it must
// run before the writer closes.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace vantri {

class WalCheckpointer {
public:
    // SQLite's own automatic checkpoint threshold.
    static constexpr int kCheckpointPages = 1000;

    WalCheckpointer(std::filesystem::path file, sqlite3* writer);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    static int on_commit(void* self, sqlite3* writer, const char* schema, int pages);
    void run();

    const std::filesystem::path file_;
    sqlite3* const writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantri
