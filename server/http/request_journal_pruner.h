// RequestJournalPruner: removes the request journal's ids kept longer than
// RequestJournal::kKeptDays, on a thread of its own, never inside a user's request: in
// batches of at most kBatchRows, each its own write transaction that ends once it has held
// the writer kBatchHold, with a pause between them, so that no write waits long behind a
// prune however many ids fall due at once.
//
// The cut-off is the wall clock less kKeptDays, and a clock set ahead would cut away ids
// far younger than that. So the clock is trusted only where it agrees with what was seen
// before: request_journal_clock keeps the local time of the last round that trusted it.
// A round trusts the clock when it reads no more than a day past that time (or there is
// none yet); otherwise (the clock jumped ahead, or the server was stopped for more than a
// day, which it cannot tell apart) it prunes nothing until this process has run a whole
// day with the wall clock moving as the steady clock does (within five minutes). A wall
// clock that jumps while it runs starts that day again. A clock set ahead is thus either
// put right within the day, and then nothing was cut by it, or left for over a day of
// running. A clock set back only cuts less.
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

    // One round: the ids removed, or nothing when the clock is not trusted now.
    std::optional<std::int64_t> run_round();

private:
    bool clock_trusted(std::chrono::system_clock::time_point wall);
    bool stopping() const;

    Db& db_;
    HttpClocks clocks_;
    // Where the wall clock was last seen moving as the steady clock does, from when on.
    std::optional<std::chrono::system_clock::time_point> wall_anchor_;
    std::chrono::steady_clock::time_point steady_anchor_{};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vantri
