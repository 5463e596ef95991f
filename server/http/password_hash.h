// Password hashing: Argon2id (version 19, 3 passes over 64 MiB, one lane, 16-byte salt,
// 32-byte tag) in the reference library's encoded form, e.g.
// "$argon2id$v=19$m=65536,t=3,p=1$<salt>$<tag>" (97 characters). A hash costs one such
// computation, and so does a verification: callers hash before opening a write
// transaction. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vantri {

// The encoded hash with a fresh salt from the system's secure generator; AppError
// "PASSWORD_HASH_FAILED" with the library's error text when hashing fails.
std::string hash_password(std::string_view password);

// True only when `encoded` is a non-empty Argon2id encoded hash (with whatever parameters
// it names) that the password matches.
bool verify_password(std::string_view encoded, std::string_view password);

// A new password has 8 to 128 characters (code points of its UTF-8 text).
bool password_length_ok(std::string_view password);

// AppError "INVALID_PASSWORD" "口令长度应为 8–128 个字符" unless password_length_ok.
void require_password_length(std::string_view password);

}  // namespace vantri
