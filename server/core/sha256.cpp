/*
 * Each digest is built by a fresh platform hasher, so calls share no state; a file passes through
 * it in 64 KiB pieces.
 */
#include "core/sha256.h"

#include "platform/sha256_hasher.h"

#include <fstream>

namespace vantri {

Sha256Digest sha256(std::string_view bytes) {
    platform::Sha256Hasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

std::optional<Sha256Digest> sha256_of_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    platform::Sha256Hasher hasher;
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        // The last read usually falls short and fails the stream, yet its bytes still belong to
        // the digest.
        if (got > 0) hasher.update(buffer, static_cast<std::size_t>(got));
    }
    // End of file also ends the loop; badbit alone means a read error.
    if (in.bad()) return std::nullopt;
    return hasher.finish();
}

std::string sha256_hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned char byte : digest) {
        // High nibble first: 0xA7 gives "a7".
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace vantri
