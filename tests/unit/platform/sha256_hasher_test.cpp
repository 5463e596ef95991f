/*
 * Compares SHA-256 digests in hexadecimal with published values. Messages go through the streaming
 * hasher, by update and then finish, and the short ones also through the one-call function, so
 * both ways must agree. A last test feeds one long message in uneven pieces.
 */
#include "core/sha256.h"
#include "platform/sha256_hasher.h"

#include <gtest/gtest.h>

#include <string>

using vantri::sha256_hex;
using vantri::platform::Sha256Hasher;

namespace {

std::string hex_of(Sha256Hasher& hasher) { return sha256_hex(hasher.finish()); }

}  // namespace

// The FIPS 180-4 examples, among them one that spans two blocks and one whose padding
// needs a block of its own.
TEST(Sha256Hasher, GivesTheStandardDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        Sha256Hasher hasher;
        hasher.update(c.message.data(), c.message.size());
        EXPECT_EQ(hex_of(hasher), c.digest) << c.message;
        EXPECT_EQ(sha256_hex(vantri::sha256(c.message)), c.digest) << c.message;
    }
}

TEST(Sha256Hasher, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string million(1000000, 'a');
    Sha256Hasher hasher;
    std::size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 121 and so on, so updates end at many offsets within a 64-byte
    // block. The thirteenth would be 797161 bytes, but only 601426 are left, and the minimum below
    // cuts it to that.
    for (std::size_t piece = 1; at < million.size(); piece = piece * 3 + 1) {
        const std::size_t size = std::min(piece, million.size() - at);
        hasher.update(million.data() + at, size);
        at += size;
    }
    EXPECT_EQ(hex_of(hasher), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
