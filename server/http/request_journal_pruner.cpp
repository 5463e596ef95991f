/*
 * Deletes expired request ids in short write transactions from a background thread. Each round
 * reads the wall clock, lets trusted_now weigh it against the times stored in the database,
 * restamps ids written under a clock set back if that clock now agrees, and then deletes what lies
 * before the cut-off. The mutex guards only the stop flag; the last readings of the two clocks
 * carry over between rounds without a lock, which is why rounds must not overlap.
 */
#include "http/request_journal_pruner.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "http/request_journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace vantri {

namespace {

// The largest gap between the wall clock's step and the steady clock's at which the wall clock's
// step is still believed.
constexpr std::int64_t kDriftSeconds = 5 * 60;
constexpr std::int64_t kLongestStopSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(RequestJournalPruner::kLongestStop).count();
// Retention plus margin, in seconds: kKeptDays + 1 days of 86400 seconds each.
constexpr std::int64_t kKeptSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::days(RequestJournal::kKeptDays) +
                                                     RequestJournalPruner::kMargin)
        .count();

// What the database has seen of the clock, in local seconds as its texts read.
struct ClockSeen {
    std::optional<std::int64_t> trusted;
    std::optional<std::int64_t> wall;
    std::optional<std::int64_t> newest;  // of the journal's and the audit log's times
    std::optional<std::int64_t> behind_since;
};

// Built from scalar subqueries, so one row comes back even when the tables are empty. If both
// maxima fall back to '', strftime yields NULL rather than a time.
ClockSeen clock_seen(sqlite3* c) {
    Stmt st(c, R"(SELECT (SELECT CAST(strftime('%s', trusted_at) AS INTEGER) FROM request_journal_clock WHERE id = 1),
                         (SELECT CAST(strftime('%s', wall_at) AS INTEGER) FROM request_journal_clock WHERE id = 1),
                         CAST(strftime('%s', max(COALESCE((SELECT max(created_at) FROM request_journal), ''),
                                             COALESCE((SELECT max(at) FROM audit_log), ''))) AS INTEGER),
                         (SELECT CAST(strftime('%s', behind_since) AS INTEGER) FROM request_journal_clock WHERE id = 1);)");
    ClockSeen seen;
    if (st.step()) {
        seen = {st.column_optional_int(0), st.column_optional_int(1), st.column_optional_int(2), st.column_optional_int(3)};
    }
    return seen;
}

// Local seconds as the journal's texts read them.
std::int64_t local_seconds(std::chrono::system_clock::time_point at, sqlite3* c) {
    // strftime reads the local text as if it were UTC, so '1970-01-02 00:00:00' is 86400 in any
    // time zone. datetime(?, 'unixepoch') elsewhere turns such seconds back into the same local
    // text; real Unix seconds must not be mixed in.
    Stmt st(c, R"(SELECT CAST(strftime('%s', ?) AS INTEGER);)");
    st.bind_text(1, local_text(at));
    return st.step() ? st.column_int(0) : 0;
}

}  // namespace

// Call only while no thread is running: assigning to a std::thread that is still joinable
// terminates the process.
void RequestJournalPruner::start() {
    thread_ = std::thread([this] {
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstRound);
        for (;;) {
            {
                // The lock is released before the round starts, so stop() can set the flag while a
                // round is at work.
                std::unique_lock lock(mutex_);
                // Returns true once stop_ is set, even if that happened before the wait began, and
                // false when the time has run out.
                if (wake_.wait_for(lock, wait, [this] { return stop_; })) return;
            }
            // An exception leaving the thread's function would end the process, so it is caught
            // here and the loop goes on.
            try {
                run_round();
            } catch (const std::exception& e) {
                log_message(LogLevel::WARN, std::string("请求日志清理失败，稍后重试: ") + e.what());
            }
            wait = kRoundEvery;
        }
    });
}

void RequestJournalPruner::stop() {
    {
        // The flag changes under the mutex so that the waiting thread cannot miss it between its
        // test and its sleep. The join comes after the unlock, since the thread needs the mutex to
        // see the flag.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool RequestJournalPruner::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

// Starts from the stored trusted time, else the newest stored time, else `wall` itself, and writes
// the result back before returning.
RequestJournalPruner::Trusted RequestJournalPruner::trusted_now(std::int64_t wall) {
    const auto steady = clocks_.steady();
    ClockSeen seen;
    db_.read([&](sqlite3* c) { seen = clock_seen(c); });
    // Taken as set while it reads from the time trusted up to a long stop later.
    const std::int64_t before = seen.trusted.value_or(seen.newest.value_or(wall));
    std::int64_t trusted = before;
    std::optional<std::int64_t> restamp_since;
    if (wall >= before && wall - before <= kLongestStopSeconds) {
        trusted = wall;
        // Handed on only in this branch, so nothing is restamped while the clock is still
        // contradicted.
        restamp_since = seen.behind_since;
    } else if (last_wall_) {
        // Contradicted: only the time known to have passed.
        const std::int64_t ran = std::chrono::duration_cast<std::chrono::seconds>(steady - last_steady_).count();
        const std::int64_t moved = *last_wall_ <= wall ? wall - *last_wall_ : -1;
        // With 3600 seconds run, a wall step of 3700 is within the drift and counts as 3700; a
        // step of 7200 is not, and 3600 is added.
        trusted += moved >= 0 && moved - ran <= kDriftSeconds && ran - moved <= kDriftSeconds ? moved : ran;
    } else if (const std::int64_t stop = wall - seen.wall.value_or(before); stop >= 0 && stop <= kLongestStopSeconds) {
        // If the clock read a year ahead at the last round and two hours more now, 7200 is added.
        // Without a stored wall reading the difference is taken from `before`, which has already
        // failed this range, so nothing is added.
        trusted += stop;
    }
    // Updated after the comparison whichever branch was taken, so the next round measures from
    // this one.
    last_wall_ = wall;
    last_steady_ = steady;
    db_.write([&](sqlite3* c) {
        // The upsert leaves behind_since alone; only restamp_behind clears it.
        Stmt st(c, R"(INSERT INTO request_journal_clock (id, trusted_at, wall_at)
                      VALUES (1, datetime(?, 'unixepoch'), datetime(?, 'unixepoch'))
                      ON CONFLICT (id) DO UPDATE SET trusted_at = excluded.trusted_at, wall_at = excluded.wall_at;)");
        st.bind_int(1, trusted).bind_int(2, wall);
        st.run();
    });
    return {trusted, restamp_since};
}

// The upper bound is exclusive, so a row stamped with `wall` no longer matches and each batch
// finds new ones. Leaving early keeps behind_since, and a later round whose clock agrees takes up
// the rest.
void RequestJournalPruner::restamp_behind(std::int64_t since, std::int64_t wall) {
    std::int64_t restamped = 0;
    for (;;) {
        int changed = 0;
        db_.write([&](sqlite3* c) {
            // The limit sits in a subquery because UPDATE takes a LIMIT only in SQLite builds with
            // that option enabled.
            Stmt st(c, R"(UPDATE request_journal SET created_at = datetime(?2, 'unixepoch')
                          WHERE rowid IN (SELECT rowid FROM request_journal
                                          WHERE created_at >= datetime(?1, 'unixepoch')
                                            AND created_at < datetime(?2, 'unixepoch') LIMIT ?3);)");
            st.bind_int(1, since).bind_int(2, wall).bind_int(3, kBatchRows);
            st.run();
            changed = sqlite3_changes(c);
            // A short batch is the last: 450 rows go as 200, 200 and 50, and 400 rows need a
            // third, empty batch.
            if (changed < kBatchRows) {
                // Done: the mark goes, unless a write under a clock set back again set another.
                Stmt done(c, R"(UPDATE request_journal_clock SET behind_since = NULL
                                WHERE id = 1 AND behind_since = datetime(?, 'unixepoch');)");
                done.bind_int(1, since);
                done.run();
            }
        });
        restamped += changed;
        if (changed < kBatchRows || stopping()) break;
        std::this_thread::sleep_for(kPauseBetweenBatches);
    }
    if (restamped > 0) {
        log_message(LogLevel::INFO, "系统时间已恢复正常，时间倒退期间记下的请求号 " + std::to_string(restamped) +
                                        " 条自现在起重新计算保留期");
    }
}

std::optional<std::int64_t> RequestJournalPruner::run_round() {
    if (db_.damage().found()) return std::nullopt;
    std::int64_t wall = 0;
    db_.read([&](sqlite3* c) { wall = local_seconds(clocks_.wall(), c); });
    const Trusted trusted = trusted_now(wall);
    // Must precede the deletion, or ids carrying an old trusted time could be cut before they get
    // their new stamp.
    if (trusted.restamp_since) restamp_behind(*trusted.restamp_since, wall);
    // The earlier clock decides: a wall clock ten days behind the trusted time moves the cut-off
    // back ten days.
    const std::int64_t cutoff = std::min(wall, trusted.at) - kKeptSeconds;
    std::int64_t removed = 0;
    for (;;) {
        bool more = false;
        db_.write([&](sqlite3* c) {
            // The oldest ids due, one by one, until the batch is done or has held the writer long enough.
            const auto began = std::chrono::steady_clock::now();
            // The ids are gathered and the query closed before the first deletion touches the
            // table it reads.
            std::vector<std::int64_t> due;
            {
                Stmt st(c, R"(SELECT rowid FROM request_journal WHERE created_at < datetime(?, 'unixepoch')
                              ORDER BY created_at LIMIT ?;)");
                st.bind_int(1, cutoff).bind_int(2, kBatchRows);
                while (st.step()) due.push_back(st.column_int(0));
            }
            // A full batch may have more behind it; a short one has taken everything due.
            more = static_cast<int>(due.size()) == kBatchRows;
            for (const std::int64_t rowid : due) {
                Stmt del(c, R"(DELETE FROM request_journal WHERE rowid = ?;)");
                del.bind_int(1, rowid);
                del.run();
                ++removed;
                // Tested after each deletion, so every batch with due ids removes at least one. If
                // time is up after 60 of 200, the other 140 are found again by the next batch.
                if (std::chrono::steady_clock::now() - began >= kBatchHold) {
                    more = true;
                    break;
                }
            }
        });
        if (!more || stopping()) break;
        std::this_thread::sleep_for(kPauseBetweenBatches);
    }
    if (removed > 0) log_message(LogLevel::INFO, "请求日志清理过期请求号 " + std::to_string(removed) + " 条");
    return removed;
}

}  // namespace vantri
