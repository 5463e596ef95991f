// The structural check of the database file made at every start: SQLite's quick_check
// (every page and b-tree walked, without matching indexes to their tables) on a read-only
// connection of its own, counted as a long read of the Db while it runs. A file that fails
// it, or is no database at all, is noted as damaged in Db::damage() with the check's first
// findings; other failures (I/O, a file locked beyond the busy wait) raise as the Db does.
//
// check_database_structure runs it on the calling thread. StructureCheckBehind runs it on
// a thread of its own behind a server that already serves, so that a large file does not
// delay the start: until it ends the file is served as sound, unless a statement meets
// damage first (noted as always); once it ends with the file found damaged, by itself or
// by a statement meanwhile, `on_damage` is called once on that thread. A failure of the
// check itself is logged at ERROR and the file stays served; its end at INFO with the time
// it took ("数据库结构检查完成 用时=…ms"). While it runs, the Db's damage() holds its verdict
// pending, so that backups wait for it. wait() returns once it has ended; the destructor
// interrupts a check under way and joins the thread, and must run before the Db closes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

namespace vantri {

class Db;

// Whether the file passed.
bool check_database_structure(Db& db);

class StructureCheckBehind {
public:
    StructureCheckBehind(Db& db, std::function<void()> on_damage);
    ~StructureCheckBehind();
    StructureCheckBehind(const StructureCheckBehind&) = delete;
    StructureCheckBehind& operator=(const StructureCheckBehind&) = delete;

    void wait();

    // The check's connection while it is open, so that it can be interrupted; used by the
    // check itself.
    struct Running {
        std::mutex mutex;
        sqlite3* connection = nullptr;
        bool stopping = false;
    };

private:
    void run(Db& db, const std::function<void()>& on_damage);

    Running running_;
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace vantri
