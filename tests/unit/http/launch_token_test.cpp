/*
 * Checks the lifetime and single use of a launch token on a clock that the test moves by hand.
 */
#include "http/launch_token.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantri;
using namespace std::chrono_literals;

namespace {

const std::string kToken(64, 'c');

}  // namespace

TEST(LaunchToken, LivesSixHundredSecondsOnTheGivenClockAndIsSpentOnce) {
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    // The clock captures now by reference, so changing the variable ages the token without
    // sleeping.
    LaunchToken token(kToken, [&now] { return now; });

    for (const std::string& wrong : {std::string(), std::string(64, 'd'), kToken.substr(1)}) {
        // These ask to spend, yet a wrong value must leave the real token usable.
        EXPECT_FALSE(token.check(wrong, true)) << wrong;
    }
    // Exactly 600 s is still accepted; the next test shows 601 s refused.
    now += 600s;
    EXPECT_TRUE(token.check(kToken, false));  // checking does not spend
    EXPECT_TRUE(token.check(kToken, true));
    EXPECT_FALSE(token.check(kToken, false));  // spent
}

TEST(LaunchToken, IsRefusedOnceItsLifetimeHasPassedUnspent) {
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    LaunchToken token(kToken, [&now] { return now; });
    now += 601s;
    EXPECT_FALSE(token.check(kToken, true));
}
