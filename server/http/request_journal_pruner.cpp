#include "http/request_journal_pruner.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "http/request_journal.h"

#include <sqlite3.h>

#include <vector>

namespace vantri {

namespace {

constexpr auto kDrift = std::chrono::minutes(5);
constexpr auto kConsistentRun = std::chrono::hours(24);
constexpr int kTrustedGapDays = 1;

// Whether `now` is more than kTrustedGapDays past the time last trusted (else the newest
// id kept); false when neither is known.
bool far_past_trusted(sqlite3* c, const std::string& now) {
    Stmt st(c, R"(SELECT julianday(?) - julianday(COALESCE((SELECT trusted_at FROM request_journal_clock WHERE id = 1),
                                                         (SELECT max(created_at) FROM request_journal))) > ?;)");
    st.bind_text(1, now).bind_int(2, kTrustedGapDays);
    return st.step() && st.column_optional_int(0).value_or(0) != 0;
}

}  // namespace

void RequestJournalPruner::start() {
    thread_ = std::thread([this] {
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstRound);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_for(lock, wait, [this] { return stop_; })) return;
            }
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

bool RequestJournalPruner::clock_trusted(std::chrono::system_clock::time_point wall) {
    const auto steady = clocks_.steady();
    if (wall_anchor_) {
        const auto drift = (wall - *wall_anchor_) - (steady - steady_anchor_);
        if (drift > kDrift || drift < -kDrift) wall_anchor_.reset();
    }
    if (!wall_anchor_) {
        wall_anchor_ = wall;
        steady_anchor_ = steady;
    }
    bool ahead = false;
    db_.read([&](sqlite3* c) { ahead = far_past_trusted(c, local_text(wall)); });
    return !ahead || steady - steady_anchor_ >= kConsistentRun;
}

std::optional<std::int64_t> RequestJournalPruner::run_round() {
    if (db_.damage().found()) return std::nullopt;
    const auto wall = clocks_.wall();
    if (!clock_trusted(wall)) return std::nullopt;
    const std::string now = local_text(wall);
    db_.write([&](sqlite3* c) {
        Stmt st(c, R"(INSERT INTO request_journal_clock (id, trusted_at) VALUES (1, ?)
                      ON CONFLICT (id) DO UPDATE SET trusted_at = excluded.trusted_at;)");
        st.bind_text(1, now);
        st.run();
    });
    const std::string cutoff = local_text(wall - std::chrono::hours(24) * RequestJournal::kKeptDays);
    std::int64_t removed = 0;
    for (;;) {
        bool more = false;
        db_.write([&](sqlite3* c) {
            // The oldest ids due, one by one, until the batch is done or has held the writer long enough.
            const auto began = std::chrono::steady_clock::now();
            std::vector<std::int64_t> due;
            {
                Stmt st(c, R"(SELECT rowid FROM request_journal WHERE created_at < ? ORDER BY created_at LIMIT ?;)");
                st.bind_text(1, cutoff).bind_int(2, kBatchRows);
                while (st.step()) due.push_back(st.column_int(0));
            }
            more = static_cast<int>(due.size()) == kBatchRows;
            for (const std::int64_t rowid : due) {
                Stmt del(c, R"(DELETE FROM request_journal WHERE rowid = ?;)");
                del.bind_int(1, rowid);
                del.run();
                ++removed;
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
