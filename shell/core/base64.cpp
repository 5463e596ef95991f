/*
 * Wraps OpenSSL's block coder, adding the buffer sizing, strict input check and padding correction
 * it leaves to the caller.
 */
#include "base64.h"

#include <openssl/evp.h>

namespace vantri::shell {

std::string base64_encode(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: 5 bytes need 8 + 1. The resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.empty()) return std::string();
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // "=" may stand only in the last two places.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (!alpha || padding > 0) {
            return std::nullopt;
        }
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, less 2 padding, so 1 byte
    // remains.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

}  // namespace vantri::shell
