/*
 * Puts a thin SQLite VFS in front of the default one. Main database files opened through it get a
 * method table that forwards to the real file, except that a lock request is answered SQLITE_BUSY
 * while the hold lasts. The sleep call is replaced too, which is how a test learns that a
 * connection has begun to wait. The constructor, the callbacks and the waiting test share one
 * global state, whose mutex guards the two flags.
 */
#include "support/held_database_lock.h"

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vantri::test {

namespace {

struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool waited = false;
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs layer{};
};

// Global because SQLite calls plain function pointers, which cannot carry a reference to a
// HeldDatabaseLock.
Held state;

// A database file opened through the layer: its own lock calls, and the real file behind.
struct LayerFile {
    // Must stay the first member: SQLite knows the file by a pointer to it, and the casts to
    // LayerFile rest on that.
    sqlite3_file base;
    // The real file object lies right behind this struct, in the extra room that szOsFile asks
    // for.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f)->real(); }

// Refuses before the real file is asked, so a refused request leaves its lock state unchanged. The
// mutex is let go before the real call.
int lock(sqlite3_file* f, int level) {
    {
        const std::lock_guard guard(state.mutex);
        if (state.held) return SQLITE_BUSY;
    }
    return real_of(f)->pMethods->xLock(real_of(f), level);
}

const sqlite3_io_methods* passing_methods() {
    static const sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        // Version 3 tells SQLite that it may call the shared-memory and fetch methods below, so
        // the real file must have them too.
        m.iVersion = 3;
        m.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
        m.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
            return real_of(f)->pMethods->xRead(real_of(f), p, n, at);
        };
        m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
            return real_of(f)->pMethods->xWrite(real_of(f), p, n, at);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real_of(f)->pMethods->xTruncate(real_of(f), n); };
        m.xSync = [](sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real_of(f)->pMethods->xFileSize(real_of(f), n); };
        m.xLock = lock;
        m.xUnlock = [](sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
        };
        m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** p) {
            return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, p);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
            return real_of(f)->pMethods->xFetch(real_of(f), at, n, p);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
            return real_of(f)->pMethods->xUnfetch(real_of(f), at, p);
        };
        return m;
    }();
    return &methods;
}

// Database files get the layer's lock calls; journals and logs are the real ones.
int open_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0) return state.real->xOpen(state.real, name, file, flags, out_flags);
    auto* layered = reinterpret_cast<LayerFile*>(file);
    layered->base.pMethods = nullptr;
    const int rc = state.real->xOpen(state.real, name, layered->real(), flags, out_flags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. The layer's pointer
    // therefore follows the real file's and not `rc`.
    if (layered->real()->pMethods != nullptr) layered->base.pMethods = passing_methods();
    return rc;
}

int sleep_noted(sqlite3_vfs*, int microseconds) {
    {
        const std::lock_guard guard(state.mutex);
        // Only a sleep during the hold counts, so one after release() does not pass for a waiter.
        if (state.held) state.waited = true;
    }
    state.changed.notify_all();
    return state.real->xSleep(state.real, microseconds);
}

}  // namespace

HeldDatabaseLock::HeldDatabaseLock() {
    sqlite3_initialize();
    state.real = sqlite3_vfs_find(nullptr);
    if (state.real->iVersion < 1 || state.real->szOsFile < 0) throw std::logic_error("unexpected SQLite file layer");
    // Starting from a copy keeps the default VFS's other entries, so deleting files or reading the
    // time works as before.
    state.layer = *state.real;
    state.layer.zName = "vantri-held-lock";
    state.layer.pNext = nullptr;
    // SQLite allocates this many bytes per file, and both objects must fit: 8 for LayerFile and
    // 120 for a real file would make 128.
    state.layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + state.real->szOsFile;
    state.layer.xOpen = open_file;
    state.layer.xSleep = sleep_noted;
    {
        const std::lock_guard guard(state.mutex);
        state.held = true;
        state.waited = false;
    }
    // The 1 makes the layer the default for connections that name no VFS. The flags are set before
    // this, so the first one to open already meets the hold.
    sqlite3_vfs_register(&state.layer, 1);
}

HeldDatabaseLock::~HeldDatabaseLock() {
    release();
    sqlite3_vfs_unregister(&state.layer);
}

bool HeldDatabaseLock::wait_for_a_waiter(std::chrono::milliseconds limit) {
    std::unique_lock guard(state.mutex);
    // Either flag ends the wait, but the result is `waited` alone: a waiter noted before release()
    // still gives true.
    return state.changed.wait_for(guard, limit, [] { return state.waited || !state.held; }) && state.waited;
}

void HeldDatabaseLock::release() {
    {
        const std::lock_guard guard(state.mutex);
        state.held = false;
    }
    state.changed.notify_all();
}

}  // namespace vantri::test
