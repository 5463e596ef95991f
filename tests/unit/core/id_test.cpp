/*
 * Checks ids made of a time part above a 12-bit counter, and the hash for pairs of them.
 * next_id_after() takes the previous id and the clock as arguments, so its edge cases run on fixed
 * numbers. generate_id() is then tested against the real clock and from several threads at once.
 */
#include "core/id.h"
#include "core/id_pair_hash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <unordered_set>
#include <vector>

using vantri::generate_id;
using vantri::IdPairHash;
using vantri::next_id_after;

namespace {
// 2020-01-01 00:00:00 UTC in Unix milliseconds, the zero point of the time part.
constexpr std::int64_t kEpoch2020Ms = 1'577'836'800'000;
}

TEST(NextIdAfter, PutsMillisecondsSince2020AboveTwelveCounterBits) {
    // 2020-01-01 00:00:01 UTC is 1,000 ms after the epoch.
    EXPECT_EQ(next_id_after(0, kEpoch2020Ms + 1000), 1000 << 12);
    // 1000 << 12 is 4,096,000. The previous id already stands 4 above it in the same millisecond,
    // so the next is 4,096,005.
    EXPECT_EQ(next_id_after((1000 << 12) + 4, kEpoch2020Ms + 1000), 4'096'005);
}

TEST(NextIdAfter, NeverRepeatsOrGoesBackWhenTheClockDoes) {
    struct Case {
        const char* what;
        std::int64_t previous;
        std::int64_t unix_ms;
        std::int64_t expected;
    };
    const std::int64_t later = (5000LL << 12) + 17;
    // Each expected id is the larger of previous + 1 and the clock's milliseconds since 2020
    // shifted by 12 bits. Before 2020 the shifted time is negative, so previous + 1 wins. A full
    // counter of 4095 carries into the time part, which gives 5001 << 12 while the clock still
    // says 5000.
    const Case cases[] = {
        {"clock before 2020", 0, kEpoch2020Ms - 86'400'000, 1},
        {"clock exactly at 2020", 41, kEpoch2020Ms, 42},
        {"clock stepped back", later, kEpoch2020Ms + 1000, later + 1},
        {"same millisecond", later, kEpoch2020Ms + 5000, later + 1},
        {"4,096 ids spill into the next millisecond", (5000LL << 12) + 4095,
         kEpoch2020Ms + 5000, 5001LL << 12},
        {"a later millisecond starts its counter at 0", later, kEpoch2020Ms + 6000,
         6000LL << 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_id_after(c.previous, c.unix_ms), c.expected) << c.what;
    }
}

TEST(GenerateId, CarriesTheCurrentTime) {
    using namespace std::chrono;
    std::int64_t before =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t id = generate_id();
    std::int64_t after =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The time part may run ahead of the clock only by ids spilled over from busy
    // milliseconds earlier in this test process.
    EXPECT_GE(id >> 12, before - kEpoch2020Ms);
    // The 400,000 ids of the thread test fill about 98 milliseconds of counters, well within this
    // allowance of 1000.
    EXPECT_LE(id >> 12, after - kEpoch2020Ms + 1000);
}

TEST(GenerateId, EightThreadsGetDistinctIncreasingIds) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50'000;
    std::vector<std::vector<std::int64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread fills its own vector. drawn has its full size beforehand, so these
        // references stay valid.
        threads.emplace_back([&out = drawn[t]] {
            out.reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) out.push_back(generate_id());
        });
    }
    for (auto& th : threads) th.join();

    std::unordered_set<std::int64_t> all;
    all.reserve(kThreads * kPerThread);
    for (const auto& ids : drawn) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i > 0) {
                // Order is checked only within a thread; across threads the ids need only be
                // distinct.
                ASSERT_GT(ids[i], ids[i - 1]);
            }
            all.insert(ids[i]);
        }
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

// Maps keyed by (item, warehouse) hash ids as large as the generator makes them, and
// beyond, without overflowing (the sanitizer build stops on a signed overflow).
TEST(IdPairHash, HashesIdsOfEveryMagnitude) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t ids[] = {0, 1, -1, 898'246'727'872'512, big, std::numeric_limits<std::int64_t>::min()};
    std::unordered_set<std::size_t> hashes;
    for (const std::int64_t a : ids) {
        for (const std::int64_t b : ids) hashes.insert(IdPairHash{}({a, b}));
    }
    // Six ids make 36 pairs. Some collisions are allowed, but not a hash that ignores half of the
    // pair.
    EXPECT_GE(hashes.size(), 20u);
}
