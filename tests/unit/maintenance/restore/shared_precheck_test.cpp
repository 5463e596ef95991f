// One read of a backup at a time: a check asked for while one of the same file is under way
// takes that check's result (or its failure), and a check asked for after it reads afresh.
#include "maintenance/restore/shared_precheck.h"

#include <gmock/gmock.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace vantri;

namespace {

RestorePrecheck found(std::string digest) {
    RestorePrecheck check;
    check.ok = true;
    check.digest = std::move(digest);
    return check;
}

TEST(SharedPrecheck, ACheckAskedForWhileOneOfTheSameFileRunsTakesItsResultAndALaterOneReadsAgain) {
    SharedPrecheck checks;
    SharedPrecheck::Turn first = checks.claim("big.db");
    SharedPrecheck::Turn second = checks.claim("big.db");
    SharedPrecheck::Turn other_file = checks.claim("other.db");
    EXPECT_TRUE(first.leads());
    EXPECT_FALSE(second.leads());
    EXPECT_TRUE(other_file.leads());

    first.finish(found("d1"));
    EXPECT_EQ(second.result().digest, "d1");
    EXPECT_EQ(first.result().digest, "d1");

    // Once the read has ended, the file may have changed: the next check reads it.
    SharedPrecheck::Turn later = checks.claim("big.db");
    EXPECT_TRUE(later.leads());
    later.finish(found("d2"));
    EXPECT_EQ(later.result().digest, "d2");
    other_file.finish(found("o"));
}

TEST(SharedPrecheck, AReadThatFailsOrEndsUnfinishedFailsItsFollowersAndLeavesTheFileFree) {
    SharedPrecheck checks;
    {
        SharedPrecheck::Turn leader = checks.claim("a.db");
        SharedPrecheck::Turn follower = checks.claim("a.db");
        leader.fail(std::make_exception_ptr(std::runtime_error("磁盘读写出错")));
        EXPECT_THROW(
            {
                try {
                    (void)follower.result();
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "磁盘读写出错");
                    throw;
                }
            },
            std::runtime_error);
    }
    std::optional<SharedPrecheck::Turn> follower;
    {
        SharedPrecheck::Turn leader = checks.claim("a.db");
        ASSERT_TRUE(leader.leads());
        follower.emplace(checks.claim("a.db"));
    }
    EXPECT_THROW((void)follower->result(), std::runtime_error);
    EXPECT_TRUE(checks.claim("a.db").leads());
}

TEST(SharedPrecheck, ACheckClaimedWhileAnotherThreadReadsTheFileWaitsForThatRead) {
    SharedPrecheck checks;
    // Promises, not latches: the MinGW build's latch waits are not to be relied on.
    std::promise<void> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int reads = 0;
    RestorePrecheck leader_result;
    std::thread leader([&] {
        leader_result = checks.check("big.db", [&] {
            ++reads;
            reading.set_value();
            released.wait();
            return found("d1");
        });
    });
    reading.get_future().wait();
    SharedPrecheck::Turn follower = checks.claim("big.db");
    EXPECT_FALSE(follower.leads());
    release.set_value();
    leader.join();
    EXPECT_EQ(follower.result().digest, "d1");
    EXPECT_EQ(leader_result.digest, "d1");
    EXPECT_EQ(reads, 1);
}

}  // namespace
