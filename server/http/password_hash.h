// Password hashing: Argon2id (version 19, 16-byte salt, 32-byte tag) in the reference
// library's encoded form, which names its cost, e.g.
// "$argon2id$v=19$m=65536,t=3,p=1$<salt>$<tag>" (97 characters with the production cost of
// 3 passes over 64 MiB in one lane). A hash costs one such computation, and so does a
// verification, which reads the cost from the stored hash: callers hash before opening a
// write transaction. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

// The cost of a new hash. The defaults are the production cost; only tests pass another.
struct PasswordHashParams {
    std::uint32_t passes = 3;
    std::uint32_t memory_kib = 65'536;
    std::uint32_t lanes = 1;
};

// The encoded hash with a fresh salt from the system's secure generator; AppError
// "PASSWORD_HASH_FAILED" with the library's error text when hashing fails.
std::string hash_password(std::string_view password, const PasswordHashParams& params = {});

// True only when `encoded` is a non-empty Argon2id encoded hash (with whatever parameters
// it names) that the password matches.
bool verify_password(std::string_view encoded, std::string_view password);

// A new password has 8 to 128 characters (code points of its UTF-8 text).
bool password_length_ok(std::string_view password);

// AppError "INVALID_PASSWORD" "口令长度应为 8–128 个字符" unless password_length_ok.
void require_password_length(std::string_view password);

}  // namespace vantri
