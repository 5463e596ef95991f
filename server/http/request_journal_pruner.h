// RequestJournalPruner: removes the request journal's ids kept longer than
// RequestJournal::kKeptDays, on a thread of its own, never inside a user's request: in
// batches of at most kBatchRows, each its own write transaction that ends once it has held
// the writer kBatchHold, with a pause between them, so that no write waits long behind a
// prune however many ids fall due at once.
//
// Which clock the cut-off follows. request_journal_clock keeps, from the last round, the
// time it trusted (trusted_at) and the wall clock it read (wall_at). The time trusted
// follows the wall clock whenever the clock reads from that time up to kLongestStop later
// (a round an hour after the last, the start after a night, a weekend or a holiday of
// weeks, a clock set up to that much ahead): the cut-off is then the wall clock less
// kKeptDays and a day's margin, so that a clock up to a day ahead removes no id younger
// than kKeptDays. A clock further ahead than that (a year), or set back before the time
// trusted, is contradicted by what the database has seen: the time trusted then moves on
// only by the time known to have passed, while running the wall clock's steps that keep
// pace with the steady clock (else the steady clock's), at a start the wall clock's move
// since the last round's reading when that is a stop of up to kLongestStop (else
// nothing), and the cut-off is the earlier of the two clocks less the same. A clock far
// ahead thus cuts nothing young while it stays ahead, and once it is put right it agrees
// again with the time trusted; a clock set back only cuts less. Ids written while the
// clock read earlier than the time trusted carry that time and a mark (behind_since,
// request_journal.h): the first round whose clock agrees again stamps them with its wall
// clock's time, so they live kKeptDays from then, whatever stop or set-back came before.
// A stop longer than kLongestStop looks the same as a clock set that far ahead: after it
// the prune keeps pace a stop's length behind the wall clock (ids are kept that much
// longer). Without a time trusted yet (a new table, a database of an older release), the
// newest time the database holds (its journal's or audit log's) stands for it, for the
// ids' stamps as for the prune, and without either the wall clock.
//
// Threading: run_round from one thread at a time (the pruner's own, or a caller before
// start). Errors in a round are logged and the round is tried again at the next.
#pragma once

#include "http/clocks.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace vantri {

class Db;

class RequestJournalPruner {
public:
    static constexpr int kBatchRows = 200;
    static constexpr auto kLongestStop = std::chrono::days(183);
    static constexpr auto kMargin = std::chrono::days(1);
    static constexpr auto kBatchHold = std::chrono::milliseconds(10);
    static constexpr auto kFirstRound = std::chrono::minutes(5);
    static constexpr auto kRoundEvery = std::chrono::hours(1);
    static constexpr auto kPauseBetweenBatches = std::chrono::milliseconds(50);

    RequestJournalPruner(Db& db, HttpClocks clocks) : db_(db), clocks_(std::move(clocks)) {}
    ~RequestJournalPruner() { stop(); }
    RequestJournalPruner(const RequestJournalPruner&) = delete;
    RequestJournalPruner& operator=(const RequestJournalPruner&) = delete;

    // Runs rounds kFirstRound after this and every kRoundEvery after that, until stop.
    void start();
    // Ends the thread (a batch under way is finished). Safe to call again.
    void stop();

    // One round: the ids removed, or nothing while the database is damaged.
    std::optional<std::int64_t> run_round();

private:
    struct Trusted {
        std::int64_t at;
        // Set when the clock agrees again and ids were stamped with the time trusted
        // since then under a clock set back.
        std::optional<std::int64_t> restamp_since;
    };
    // The time trusted now, as local time in seconds (as the journal's texts read), kept
    // in request_journal_clock with the wall clock's reading `wall`.
    Trusted trusted_now(std::int64_t wall);
    // Stamps the ids kept from `since` up to `wall` with `wall`, in batches, then lifts
    // the mark.
    void restamp_behind(std::int64_t since, std::int64_t wall);
    bool stopping() const;

    Db& db_;
    HttpClocks clocks_;
    // This process's last round: the wall clock's reading (local seconds) and the steady clock.
    std::optional<std::int64_t> last_wall_;
    std::chrono::steady_clock::time_point last_steady_{};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vantri
