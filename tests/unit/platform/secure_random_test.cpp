#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using vantri::platform::fill_secure_random;

TEST(SecureRandom, FillsBuffersLargerThanOneKernelCallReturns) {
    // getrandom hands out at most 32 MiB - 1 per call; the tail beyond that must be filled too.
    std::vector<unsigned char> buf(40u << 20, 0);
    fill_secure_random(buf.data(), buf.size());
    auto tail_begin = buf.end() - 4096;
    EXPECT_TRUE(std::any_of(tail_begin, buf.end(), [](unsigned char c) { return c != 0; }));
}

TEST(SecureRandom, ZeroBytesIsANoOp) {
    unsigned char sentinel = 0x5a;
    fill_secure_random(&sentinel, 0);
    EXPECT_EQ(sentinel, 0x5a);
}
