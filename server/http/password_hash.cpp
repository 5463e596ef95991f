/*
 * Wraps the Argon2 library. The encoded hash carries its own salt and cost, so verification needs
 * nothing but that string and the password. Neither hashing nor verifying applies the length rule;
 * code that sets a new password has to call it separately.
 */
#include "http/password_hash.h"

#include "core/app_error.h"
#include "core/text/utf8_text.h"
#include "platform/secure_random.h"

#include <argon2.h>

#include <array>
#include <cstdint>

namespace vantri {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kTagBytes = 32;
// Well above the 97 characters of a production hash; the library reports an error if the text does
// not fit.
constexpr std::size_t kEncodedBufferBytes = 512;

}  // namespace

std::string hash_password(std::string_view password, const PasswordHashParams& params) {
    std::array<unsigned char, kSaltBytes> salt{};
    platform::fill_secure_random(salt.data(), salt.size());
    std::array<char, kEncodedBufferBytes> encoded{};
    const int rc = argon2id_hash_encoded(params.passes, params.memory_kib, params.lanes, password.data(),
                                         password.size(), salt.data(), salt.size(), kTagBytes, encoded.data(),
                                         encoded.size());
    if (rc != ARGON2_OK) throw AppError("PASSWORD_HASH_FAILED", argon2_error_message(rc));
    // Copies up to the first NUL and so leaves out the unused rest of the buffer.
    return std::string(encoded.data());
}

bool verify_password(std::string_view encoded, std::string_view password) {
    if (encoded.empty()) return false;
    const std::string text(encoded);  // the library reads a NUL-terminated string
    // A malformed hash gives false just as a wrong password does.
    return argon2id_verify(text.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool password_length_ok(std::string_view password) {
    // Counts characters, not bytes: eight Chinese characters take 24 bytes in UTF-8 and count as
    // 8.
    const std::size_t length = count_code_points(password);
    return length >= 8 && length <= 128;
}

void require_password_length(std::string_view password) {
    if (!password_length_ok(password)) throw AppError("INVALID_PASSWORD", "口令长度应为 8–128 个字符");
}

}  // namespace vantri
