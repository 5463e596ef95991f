/*
 * Checks how failed logins are counted per address and name, when a key becomes locked, and how
 * old entries leave the map. Times are passed in as arguments, so minutes go by without waiting.
 */
#include "http/login_throttle.h"

#include "core/token.h"

#include <gtest/gtest.h>

using namespace vantri;
using namespace std::chrono_literals;

namespace {
const LoginThrottle::Clock::time_point t0 = LoginThrottle::Clock::time_point{} + 1000h;
}

TEST(LoginThrottle, FiveFailuresLockTheKeyUntilThreeHundredSecondsAfterTheFirst) {
    LoginThrottle throttle;
    const std::string key = LoginThrottle::key("10.0.0.5", "nobody");
    EXPECT_EQ(key, "10.0.0.5|" + hash_session_token("nobody"));
    // Failures at 0, 10, 20 and 30 s make four, one short of the lock.
    for (int i = 0; i < 4; ++i) throttle.record_failure(key, t0 + std::chrono::seconds(i * 10));
    EXPECT_FALSE(throttle.is_locked(key, t0 + 50s));
    throttle.record_failure(key, t0 + 60s);
    EXPECT_TRUE(throttle.is_locked(key, t0 + 61s));
    EXPECT_TRUE(throttle.is_locked(key, t0 + 299s));
    // The window runs from the first failure at t0, not from the fifth at 60 s, so the lock ends
    // at 300 s. The size check that follows shows that the expired entry is gone as well.
    EXPECT_FALSE(throttle.is_locked(key, t0 + 300s));
    EXPECT_EQ(throttle.size(), 0u);
}

TEST(LoginThrottle, AFailureAfterTheWindowStartsANewCountAtOne) {
    LoginThrottle throttle;
    const std::string key = LoginThrottle::key("a", "b");
    for (int i = 0; i < 5; ++i) throttle.record_failure(key, t0);
    // This falls on the end of the old window and counts as one; three more make four, and the
    // failure at 303 s is the fifth.
    throttle.record_failure(key, t0 + 300s);
    for (int i = 0; i < 3; ++i) throttle.record_failure(key, t0 + 301s);
    EXPECT_FALSE(throttle.is_locked(key, t0 + 302s));
    throttle.record_failure(key, t0 + 303s);
    EXPECT_TRUE(throttle.is_locked(key, t0 + 304s));
}

TEST(LoginThrottle, KeysAreIndependentAndResetForgetsOne) {
    LoginThrottle throttle;
    for (int i = 0; i < 5; ++i) throttle.record_failure(LoginThrottle::key("a", "x"), t0);
    EXPECT_TRUE(throttle.is_locked(LoginThrottle::key("a", "x"), t0));
    EXPECT_FALSE(throttle.is_locked(LoginThrottle::key("b", "x"), t0));
    EXPECT_FALSE(throttle.is_locked(LoginThrottle::key("a", "y"), t0));
    throttle.reset(LoginThrottle::key("a", "x"));
    EXPECT_FALSE(throttle.is_locked(LoginThrottle::key("a", "x"), t0));
}

TEST(LoginThrottle, ExpiredEntriesAreSweptSoTheMapStaysSmall) {
    LoginThrottle throttle;
    for (int i = 0; i < 1000; ++i) throttle.record_failure(LoginThrottle::key("peer", std::to_string(i)), t0);
    EXPECT_EQ(throttle.size(), 1000u);
    // Recording a failure also removes expired entries: the 1000 old ones go and only the new one
    // remains.
    throttle.record_failure(LoginThrottle::key("peer", "late"), t0 + 301s);
    EXPECT_EQ(throttle.size(), 1u);
}

TEST(LoginThrottle, LongNamesCostAFixedSizeKeyAndLiveEntriesStayWithinTheCap) {
    // The name enters the key as a 64-character hash, so a name of one mebibyte takes no more room
    // than a short one.
    EXPECT_EQ(LoginThrottle::key("peer", std::string(1 << 20, 'x')).size(), std::string("peer|").size() + 64);
    LoginThrottle throttle;
    const std::size_t over = LoginThrottle::kMaxEntries + 10;
    for (std::size_t i = 0; i < over; ++i) {
        // One millisecond apart, so that the entries have a clear order of age when the cap forces
        // ten of them out.
        throttle.record_failure(LoginThrottle::key("peer", std::to_string(i)), t0 + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(throttle.size(), LoginThrottle::kMaxEntries);
    // The oldest gave way; the newest are still counted.
    EXPECT_FALSE(throttle.is_locked(LoginThrottle::key("peer", "0"), t0 + 1s));
    const std::string newest = LoginThrottle::key("peer", std::to_string(over - 1));
    // The loop above left one failure on this key; four more reach five only if that first one was
    // kept.
    for (int i = 0; i < 4; ++i) throttle.record_failure(newest, t0 + 20s);
    EXPECT_TRUE(throttle.is_locked(newest, t0 + 21s));
}
