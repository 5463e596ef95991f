/*
 * Makes random tokens, compares them and hashes them for storage. random_hex and
 * hash_session_token both end in to_hex, so their results are lowercase text of twice the byte
 * count.
 */
#include "core/token.h"

#include "core/app_error.h"
#include "platform/secure_random.h"

#include <blake2.h>

#include <cstdint>
#include <vector>

namespace vantri {

namespace {

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, with leading zeros kept: 0x0A becomes 0a.
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0f]);
    }
    return out;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (bytes > 0) platform::fill_secure_random(buf.data(), bytes);
    return to_hex(buf.data(), bytes);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile keeps the compiler from turning the scan into an early-exit compare.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A differing bit stays set in diff, so the loop runs to the end wherever the mismatch
        // lies.
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::string hash_session_token(std::string_view token) {
    unsigned char digest[32];
    if (blake2b(digest, token.data(), nullptr, sizeof digest, token.size(), 0) != 0) {
        // Throwing here keeps an unfilled digest from being returned as a hash.
        throw AppError("TOKEN_HASH_FAILED", "会话令牌散列失败");
    }
    return to_hex(digest, sizeof digest);
}

}  // namespace vantri
