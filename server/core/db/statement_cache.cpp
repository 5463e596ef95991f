#include "core/db/statement_cache.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantri {

namespace {

// Texts longer than this are built with values written in (id lists) and rarely repeat.
constexpr std::size_t kMaxCachedSqlBytes = 4096;
constexpr std::size_t kMaxCachedStatements = 64;
// Connections open at once that can have a cache; more run without one.
constexpr std::size_t kRegistrySlots = 128;

}  // namespace

class StatementCache {
public:
    // Finds an entry by the statement's text without building a string of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool lent = false;
        std::uint64_t last_use = 0;
    };

    ~StatementCache() {
        for (auto& [text, entry] : entries_) sqlite3_finalize(entry.stmt);
    }

    int borrow(sqlite3* db, std::string_view sql, StatementLease& lease) {
        const auto found = entries_.find(sql);
        if (found != entries_.end() && !found->second.lent) {
            lend(found->second, lease);
            return SQLITE_OK;
        }
        if (found != entries_.end() || sql.size() > kMaxCachedSqlBytes || !make_room()) {
            return prepare_fresh(db, sql, lease);
        }
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK || stmt == nullptr) {
            lease = StatementLease{stmt};
            return rc;
        }
        Entry& entry = entries_.emplace(std::string(sql), Entry{stmt}).first->second;
        lend(entry, lease);
        return SQLITE_OK;
    }

    static int prepare_fresh(sqlite3* db, std::string_view sql, StatementLease& lease) {
        lease = StatementLease{};
        return sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &lease.stmt, nullptr);
    }

private:
    void lend(Entry& entry, StatementLease& lease) {
        entry.lent = true;
        entry.last_use = ++clock_;
        lease = StatementLease{entry.stmt, this, &entry};
    }

    // Evicts the least recently used idle statement of a full cache; false when every
    // cached statement is lent out.
    bool make_room() {
        if (entries_.size() < kMaxCachedStatements) return true;
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!it->second.lent && (oldest == entries_.end() || it->second.last_use < oldest->second.last_use)) {
                oldest = it;
            }
        }
        if (oldest == entries_.end()) return false;
        sqlite3_finalize(oldest->second.stmt);
        entries_.erase(oldest);
        return true;
    }

    // Node-based: an entry keeps its address while others come and go.
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
    std::uint64_t clock_ = 0;
};

namespace {

// Slots below `used` may hold a connection. A slot's cache is stored before its key is
// published, and a key is only ever looked up by the thread using that connection, which
// is open, so a reader never sees a half-made slot for its own connection.
struct Registry {
    std::mutex mutex;  // serialises attach and detach
    std::array<std::atomic<sqlite3*>, kRegistrySlots> keys{};
    std::array<std::atomic<StatementCache*>, kRegistrySlots> caches{};
    std::atomic<std::size_t> used{0};
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: connections may close during exit
    return *r;
}

StatementCache* find_cache(sqlite3* db) {
    Registry& r = registry();
    const std::size_t used = r.used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        if (r.keys[i].load(std::memory_order_acquire) == db) return r.caches[i].load(std::memory_order_relaxed);
    }
    return nullptr;
}

}  // namespace

void attach_statement_cache(sqlite3* db) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (std::size_t i = 0; i < kRegistrySlots; ++i) {
        if (r.keys[i].load(std::memory_order_relaxed) != nullptr) continue;
        r.caches[i].store(new StatementCache, std::memory_order_relaxed);
        r.keys[i].store(db, std::memory_order_release);
        if (i >= r.used.load(std::memory_order_relaxed)) r.used.store(i + 1, std::memory_order_release);
        return;
    }
}

void detach_statement_cache(sqlite3* db) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (std::size_t i = 0; i < r.used.load(std::memory_order_relaxed); ++i) {
        if (r.keys[i].load(std::memory_order_relaxed) != db) continue;
        r.keys[i].store(nullptr, std::memory_order_release);
        delete r.caches[i].exchange(nullptr, std::memory_order_relaxed);
        return;
    }
}

int borrow_statement(sqlite3* db, std::string_view sql, StatementLease& lease) {
    StatementCache* cache = find_cache(db);
    if (cache == nullptr) return StatementCache::prepare_fresh(db, sql, lease);
    return cache->borrow(db, sql, lease);
}

void return_statement(const StatementLease& lease) {
    if (lease.cache == nullptr) {
        sqlite3_finalize(lease.stmt);
        return;
    }
    sqlite3_reset(lease.stmt);
    sqlite3_clear_bindings(lease.stmt);
    static_cast<StatementCache::Entry*>(lease.entry)->lent = false;
}

}  // namespace vantri
