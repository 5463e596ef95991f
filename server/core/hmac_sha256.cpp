/*
 * Derives two blocks from the key, hashes the message behind the first, then hashes that digest
 * behind the second.
 */
#include "core/hmac_sha256.h"

#include <string>

namespace vantri {

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    constexpr std::size_t kBlock = 64;
    // The zero bytes pad a short key: one of 20 bytes leaves 44 of them. A key of exactly 64 bytes
    // is used as it is, and one of 65 is replaced by its 32-byte hash.
    std::string block(kBlock, '\0');
    if (key.size() > kBlock) {
        const Sha256Digest short_key = sha256(key);
        std::copy(short_key.begin(), short_key.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::string inner(kBlock, '\0');
    std::string outer(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(block[i] ^ 0x36);
        outer[i] = static_cast<char>(block[i] ^ 0x5c);
    }
    inner.append(message);
    const Sha256Digest inner_digest = sha256(inner);
    outer.append(reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size());
    return sha256(outer);
}

}  // namespace vantri
