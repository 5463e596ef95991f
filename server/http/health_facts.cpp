#include "http/health_facts.h"

#include "core/db/db.h"
#include "core/text/path_text.h"

namespace vantri {

HealthFacts::HealthFacts(const Db& db) : db_(db), log_(path_from_utf8(path_to_utf8(db.path()) + "-wal")) {}

HealthFacts::Mark HealthFacts::mark() const {
    Mark m;
    m.writes = db_.write_count();
    std::error_code ec;
    m.log_bytes = std::filesystem::file_size(log_, ec);
    if (ec) m.log_bytes = 0;
    m.log_written = std::filesystem::last_write_time(log_, ec);
    if (ec) m.log_written = {};
    return m;
}

HealthFacts::Facts HealthFacts::current() {
    std::lock_guard lock(mutex_);
    // Marked before the read: a change made while it runs is read at the next answer.
    const Mark now = mark();
    if (!known_ || now != seen_) {
        known_ = false;  // a read that raises is tried again at the next answer
        db_.read([&](sqlite3* conn) {
            facts_.schema_version = read_schema_version(conn);
            facts_.gate = read_local_gate(conn);
        });
        seen_ = now;
        known_ = true;
    }
    return facts_;
}

}  // namespace vantri
