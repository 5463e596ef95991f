// The limits around password checks: one check at a time per user name (KeyedMutex), at
// most a few Argon2 computations at once in the process and a bounded line of logins
// (PasswordWorkLimit).
// Waiting threads are observed through the limits' own counts, never by sleeping.
#include "http/keyed_mutex.h"
#include "http/password_work_limit.h"
#include "support/app_error_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vantri {
namespace {

// Spins until the condition holds; the test's own time-out bounds it.
template <typename Condition>
void wait_until(Condition condition) {
    while (!condition()) std::this_thread::yield();
}

// Eight threads compete for one key and record the largest number ever inside together, which must
// be one. An entry lasts only while its key is in use, so the map is empty afterwards.
TEST(KeyedMutex, HoldersOfOneKeyTakeTurnsWhileOtherKeysGoOnAndUnusedKeysAreDropped) {
    KeyedMutex locks;
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const KeyedMutex::Hold hold(locks, "clerk");
                const int now = ++inside;
                int seen = most_inside.load();
                // Raises the recorded maximum without a lock: a failed exchange reloads seen, and
                // the loop ends once the stored value is at least now.
                while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
                }
                --inside;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(most_inside.load(), 1);
    EXPECT_EQ(locks.size(), 0u);

    {
        const KeyedMutex::Hold clerk(locks, "clerk");
        // Joined at once while "clerk" is still held: if the keys shared a lock, this line would
        // hang.
        std::thread([&] { const KeyedMutex::Hold other(locks, "owner"); }).join();  // not held up by "clerk"
        // The entry for "owner" went with its holder, leaving "clerk" alone.
        EXPECT_EQ(locks.size(), 1u);
    }
    EXPECT_EQ(locks.size(), 0u);
}

TEST(PasswordWorkLimit, NoMoreThanItsSlotsRunAtOnceAndTheOthersWaitTheirTurn) {
    PasswordWorkLimit limit(2);
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool open = false;
    std::atomic<int> most_in_use{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            const PasswordWorkLimit::Slot slot(limit);
            int seen = most_in_use.load();
            const int now = limit.in_use();
            while (now > seen && !most_in_use.compare_exchange_weak(seen, now)) {
            }
            std::unique_lock lock(gate_mutex);
            // Each thread keeps its slot until the gate opens, so the first two fill the limit and
            // the other four have to queue.
            gate_cv.wait(lock, [&] { return open; });
        });
    }
    // Six in total, two in slots and four waiting, means that every thread has arrived, so the
    // check below cannot run too early.
    wait_until([&] { return limit.in_use() + limit.waiting() == 6; });
    EXPECT_EQ(limit.in_use(), 2);
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_cv.notify_all();
    for (auto& t : threads) t.join();
    // Also covers the time after the gate opened, when slots passed from finished threads to
    // waiting ones.
    EXPECT_EQ(most_in_use.load(), 2);
    EXPECT_EQ(limit.in_use(), 0);
    EXPECT_EQ(limit.waiting(), 0);
}

TEST(PasswordWorkLimit, TheLineRefusesOneCheckMoreThanItHoldsAndCountsEveryComputation) {
    // One slot for computing and a line with two places.
    PasswordWorkLimit limit(1, 2);
    {
        const PasswordWorkLimit::Place first(limit);
        {
            const PasswordWorkLimit::Place second(limit);
            EXPECT_EQ(test::app_error_of([&] { const PasswordWorkLimit::Place third(limit); }),
                      "LOGIN_BUSY 登录繁忙，请稍后重试");
            // Still two: the refused third attempt took no place.
            EXPECT_EQ(limit.in_line(), 2);
        }
        // Succeeds only because the second place was given back at the end of the inner block.
        const PasswordWorkLimit::Place again(limit);
        // Each slot is released at the end of its round, otherwise the second round would wait
        // forever on the single slot. The count in taken is a running total, so it reaches 3.
        for (int i = 0; i < 3; ++i) const PasswordWorkLimit::Slot slot(limit);
    }
    EXPECT_EQ(limit.in_line(), 0);
    EXPECT_EQ(limit.taken(), 3);
}

TEST(PasswordWorkLimit, SmallMachinesGetTwoSlotsAndLargerOnesUpToFour) {
    // Half the threads, held between 2 and 4: 5 gives 2, 6 gives 3, and 64 would give 32 but is
    // capped at 4. Zero is what hardware_concurrency reports when the number is unknown.
    const struct {
        unsigned threads;
        int slots;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {4, 2}, {5, 2}, {6, 3}, {8, 4}, {64, 4}};
    for (const auto& c : cases) EXPECT_EQ(password_work_slots(c.threads), c.slots) << c.threads;
    EXPECT_EQ(password_work_limit().slots(), password_work_slots(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace vantri
